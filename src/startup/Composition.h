#pragma once

// The one place that names every controller and driver class: registers the
// three controllers with the hub and the driver creators with the registry.
// Idempotent; start-up calls it before the hub's first use, and so do tests that
// build the real hub.
void registerComponents();
