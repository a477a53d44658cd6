/*
 * One process-wide profile, built on first call and shared by every caller.
 */
#include "TimingProfile.h"

TimingProfile& TimingProfile::current()
{
    static TimingProfile profile;
    return profile;
}
