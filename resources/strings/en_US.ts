<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>BootloaderDeviceWindow</name>
    <message>
        <source>BootloaderWarning</source>
        <translation>Please select the correct device very carefully (kindly read the name of your watch and double check with the one you selected below are the same). 
Otherwise, updating your device with wrong firmware may result in malfunction or even permanent damage to your watch.</translation>
    </message>
    <message>
        <source>SelectDevice</source>
        <translation>Please select your device to update firmware again.</translation>
    </message>
</context>
<context>
    <name>LoginWindow</name>
    <message>
        <source>ChangeDownloadPage</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Login403</source>
        <translation>User does not exist or password is incorrect.</translation>
    </message>
    <message>
        <source>LoginWithoutDevices</source>
        <translation>System is unable to detect Quorva devices. Please ensure that your device is connected and then signed in again. If the connection is successful, take the following steps:&lt;br&gt;
Quorva Watch:&lt;br&gt;
 1) Remove the cable from the device.&lt;br&gt;
 2) Press LAP + MODE + OK button to re-activate your device.&lt;br&gt;
 3) Re-attach the cable to the device.&lt;br&gt;
 4) Re-activate Quorva CONNECT.&lt;br&gt;
Quorva Smart Band:&lt;br&gt;
 1) Connect Vela Smart Band with transmission cable and confirm that Smart Band is in charging mode.&lt;br&gt;
 2) Press the button on the Smart Band to restart the Smart Band.&lt;br&gt;
 3) Re-activate Quorva CONNECT.&lt;br&gt;
&lt;br&gt;
If your device is Quorva Brio 2,Plese click&lt;a href=&quot;https://www.quorva.com/en/support/brio2/&quot;&gt; here &lt;/a&gt;.&lt;br&gt;
&lt;br&gt;
If your device is a Quorva Orbit or a Quorva Halo, please use the Quorva LINK program to connect it.</translation>
    </message>
    <message>
        <source>MultipleDevices</source>
        <translation>System detected  more than 1 Quorva device. The system only allows 1 connection each time. Please confirm connection before signing in again.</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>Retry</translation>
    </message>
    <message>
        <source>forgetPassword</source>
        <translation>Forget Password</translation>
    </message>
    <message>
        <source>registerRight</source>
        <translation>Register right now</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>AppChagne</source>
        <translation>SoftWare Changelog</translation>
    </message>
    <message>
        <source>FwChagne</source>
        <translation>Firmware Changelog</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>Loading</translation>
    </message>
    <message>
        <source>UploadSuccess</source>
        <translation>Upload successfully</translation>
    </message>
    <message>
        <source>en_US</source>
        <translation>English</translation>
    </message>
    <message>
        <source>ja_JP</source>
        <translation>日本語</translation>
    </message>
    <message>
        <source>zh_CN</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <source>zh_TW</source>
        <translation>繁體中文</translation>
    </message>
</context>
<context>
    <name>SelectDeviceWindow</name>
    <message>
        <source>BootloaderWarning</source>
        <translation>Please select the correct device very carefully (kindly read the name of your watch and double check with the one you selected below are the same). 
Otherwise, updating your device with wrong firmware may result in malfunction or even permanent damage to your watch.</translation>
    </message>
    <message>
        <source>SelectDevice</source>
        <translation>Please select your device to update firmware again.</translation>
    </message>
</context>
<context>
    <name>ThirdPartyLoginWindow</name>
    <message>
        <source>SignInAsRoot</source>
        <translation>The sign-in page cannot run as the root user. Please start Quorva CONNECT as a normal user, or sign in with your Quorva account.</translation>
    </message>
    <message>
        <source>SignInViewMissing</source>
        <translation>The sign-in page cannot open: a part of Quorva CONNECT is missing or damaged. Please install Quorva CONNECT again, or sign in with your Quorva account.</translation>
    </message>
</context>
<context>
    <name>ViewsController</name>
    <message>
        <source>AskUpdate</source>
        <translation>Are you sure you wish to Upgrade Firmware for the Quorva Vela Smart Band?</translation>
    </message>
    <message>
        <source>AskUpdateVelaX</source>
        <translation>Are you sure you wish to Upgrade Firmware for the Quorva Vela X Smart Band?</translation>
    </message>
    <message>
        <source>AskUpdateBrio2</source>
        <translation>Are you sure you wish to Upgrade Firmware for the Quorva Brio 2?</translation>
    </message>
    <message>
        <source>VelaLoadPercent</source>
        <translation>Daily mode data in progress... %1%</translation>
    </message>
    <message>
        <source>CheckDlda</source>
        <translation>Checking Tessor status.</translation>
    </message>
    <message>
        <source>ConfirmEPO</source>
        <translation>Would you like to update the extended ephemeris?</translation>
    </message>
    <message>
        <source>ConfirmFwUpdateMsg</source>
        <translation>This firmware version is a major update to improve Tessor Arda performance. The update process is about 15 minutes.
Do not interrupt the update process and network to avoid the Tessor Arda unexpected error occurred.
Make sure the computer does not enter hibernation mode during the update process.</translation>
    </message>
    <message>
        <source>ConnectVela</source>
        <translation>Connecting to Quorva Vela smart band...</translation>
    </message>
    <message>
        <source>ConnectVelaX</source>
        <translation>Connecting to Quorva Vela X smart band...</translation>
    </message>
    <message>
        <source>DontShowAgain</source>
        <translation>Don't show this message again.</translation>
    </message>
    <message>
        <source>DownloadPercent</source>
        <translation>In Progress  %1 %</translation>
    </message>
    <message>
        <source>FWLastVersion</source>
        <translation>Your watch firmware is already latest version.</translation>
    </message>
    <message>
        <source>StridioUpdateMsg</source>
        <translation>Dear users,&lt;br&gt;Quorva RUN app has been upgraded to &lt;a href=&quot;https://www.quorva.com/en/stridio/&quot;&gt;Quorva STRIDIO&lt;/a&gt;. The Quorva RUN app is replaced by it and is no longer supported.&lt;br&gt;If you have the Quorva RUN app on your phone, please download and install &lt;a href=&quot;https://www.quorva.com/en/stridio/&quot;&gt;Quorva STRIDIO&lt;/a&gt;.</translation>
    </message>
    <message>
        <source>LastVersion</source>
        <translation>Your Quorva CONNECT version is &quot;%1&quot;, it is already latest version.</translation>
    </message>
    <message>
        <source>LoadPercent</source>
        <translation>Activity records. Total: %1 records. In progress %2/%1... %3%</translation>
    </message>
    <message>
        <source>Login401</source>
        <translation>Quorva account already exists ,
But it is not activated yet, please check your email.</translation>
    </message>
    <message>
        <source>Login403</source>
        <translation>User does not exist or password is incorrect.</translation>
    </message>
    <message>
        <source>NewFwVerMsg</source>
        <translation>Tessor has new firmware version %1 for upgrade,
press &quot;yes&quot; to upgrade your firmware.</translation>
    </message>
    <message>
        <source>NewVerMsg</source>
        <translation>Quorva CONNECT has new version  %1,
press &quot;yes&quot; for connect to download it now.</translation>
    </message>
    <message>
        <source>PreventReopenPorgram</source>
        <translation>The program has executed </translation>
    </message>
    <message>
        <source>ReUpgradeAlarmMessage</source>
        <translation>System update was unsuccessful. Please check connection status. And then confirm system update.</translation>
    </message>
    <message>
        <source>ReUpgradeFail</source>
        <translation>If system update failed %1 times. Quorva CONNECT software will automatically shut down. Please confirm connection status and reboot.</translation>
    </message>
    <message>
        <source>ServerTimeOut</source>
        <translation>Connect to Quorva RUN! server timeout, please try again</translation>
    </message>
    <message>
        <source>UpdateAgain</source>
        <translation>Force update again</translation>
    </message>
    <message>
        <source>UpdateFailed</source>
        <translation>Upgrade failed. Please try again.</translation>
    </message>
    <message>
        <source>UpdateFwDone</source>
        <translation>Done </translation>
    </message>
    <message>
        <source>UpdatePercent</source>
        <translation>In Progress  %1 %</translation>
    </message>
    <message>
        <source>UpgradeFail</source>
        <translation>Upgrade Failed</translation>
    </message>
    <message>
        <source>UploadDoneMsg1</source>
        <translation>Upload finish, total %1 records</translation>
    </message>
    <message>
        <source>UploadDoneMsg2</source>
        <translation>Upload finish, total %1 , add %2 records</translation>
    </message>
    <message>
        <source>UploadFailedMsg1</source>
        <translation>Upload failed, total %1 records</translation>
    </message>
    <message>
        <source>UploadFailedMsg2</source>
        <translation>Upload failed, total %1 , add %2 records</translation>
    </message>
    <message>
        <source>UploadFailedMsgOthers</source>
        <translation>Upload failed.</translation>
    </message>
    <message>
        <source>Brio2UpdateNotice</source>
        <translation>Please follow the instructions below to complete the firmware upgrade.

1.Remove the cable from your watch.
2.Turn off the watch.
3.Turn on the watch.
4.Waiting for the &quot;Update Algo?&quot; text appears on the watch screen then Press OK button.
5.When the progress bar is completed, the watch firmware upgrade will be done.</translation>
    </message>
    <message>
        <source>syncFailedUpgradeFirst</source>
        <translation>Upload Failed. Please upgrade firmware first.</translation>
    </message>
    <message>
        <source>upgradeFailedSyncDataFirst</source>
        <translation>Please synchronize your activity data before update your firmware.</translation>
    </message>
    <message>
        <source>UpdateWithUnsyncedActivities</source>
        <translation>Your watch holds %1 activities that cannot be uploaded until its firmware is updated. Updating the firmware may lose them.
Do you want to update the firmware now?</translation>
    </message>
</context>
</TS>
