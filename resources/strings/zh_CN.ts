<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BootloaderDeviceWindow</name>
    <message>
        <source>BootloaderWarning</source>
        <translation>请非常仔细地选择正确的设备（请阅读您手表上的名称，并再次确认与下方所选的相同）。
否则，使用错误的固件更新设备可能导致故障，甚至永久损坏您的手表。</translation>
    </message>
    <message>
        <source>SelectDevice</source>
        <translation>请选择要重新更新固件的设备。</translation>
    </message>
</context>
<context>
    <name>LoginWindow</name>
    <message>
        <source>ChangeDownloadPage</source>
        <translation>下载</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Login403</source>
        <translation>用户不存在或密码错误。</translation>
    </message>
    <message>
        <source>LoginWithoutDevices</source>
        <translation>系统无法检测到 Quorva 设备。请确认您的设备已连接，然后重新登录。如果连接成功，请执行以下步骤：&lt;br&gt;
Quorva 手表：&lt;br&gt;
 1) 从设备上拔下数据线。&lt;br&gt;
 2) 按 LAP + MODE + OK 键重新启动设备。&lt;br&gt;
 3) 将数据线重新连接到设备。&lt;br&gt;
 4) 重新启动 Quorva CONNECT。&lt;br&gt;
Quorva 智能手环：&lt;br&gt;
 1) 用传输线连接 Vela 智能手环，并确认智能手环处于充电模式。&lt;br&gt;
 2) 按智能手环上的按键重新启动智能手环。&lt;br&gt;
 3) 重新启动 Quorva CONNECT。&lt;br&gt;
&lt;br&gt;
如果您的设备是 Quorva Brio 2，请点击&lt;a href=&quot;https://www.quorva.com/zh-CN/support/brio2/&quot;&gt; 这里 &lt;/a&gt;。&lt;br&gt;
&lt;br&gt;
如果您的设备是 Quorva Orbit 或 Quorva Halo，请使用 Quorva LINK 程序连接。</translation>
    </message>
    <message>
        <source>MultipleDevices</source>
        <translation>系统检测到多于 1 台 Quorva 设备。系统每次只允许连接 1 台设备。请确认连接后再重新登录。</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>forgetPassword</source>
        <translation>忘记密码</translation>
    </message>
    <message>
        <source>registerRight</source>
        <translation>立即注册</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>AppChagne</source>
        <translation>软件更新日志</translation>
    </message>
    <message>
        <source>FwChagne</source>
        <translation>固件更新日志</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>加载中</translation>
    </message>
    <message>
        <source>UploadSuccess</source>
        <translation>上传成功</translation>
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
        <translation>繁体中文</translation>
    </message>
</context>
<context>
    <name>SelectDeviceWindow</name>
    <message>
        <source>BootloaderWarning</source>
        <translation>请非常仔细地选择正确的设备（请阅读您手表上的名称，并再次确认与下方所选的相同）。
否则，使用错误的固件更新设备可能导致故障，甚至永久损坏您的手表。</translation>
    </message>
    <message>
        <source>SelectDevice</source>
        <translation>请选择要重新更新固件的设备。</translation>
    </message>
</context>
<context>
    <name>ThirdPartyLoginWindow</name>
    <message>
        <source>SignInAsRoot</source>
        <translation>登录页面无法以 root 用户身份运行。请以普通用户身份启动 Quorva CONNECT，或使用 Quorva 账号登录。</translation>
    </message>
    <message>
        <source>SignInViewMissing</source>
        <translation>无法打开登录页面：Quorva CONNECT 的部分组件缺失或已损坏。请重新安装 Quorva CONNECT，或使用 Quorva 账号登录。</translation>
    </message>
</context>
<context>
    <name>ViewsController</name>
    <message>
        <source>AskUpdate</source>
        <translation>确定要为 Quorva Vela 智能手环更新固件吗？</translation>
    </message>
    <message>
        <source>AskUpdateVelaX</source>
        <translation>确定要为 Quorva Vela X 智能手环更新固件吗？</translation>
    </message>
    <message>
        <source>AskUpdateBrio2</source>
        <translation>确定要为 Quorva Brio 2 更新固件吗？</translation>
    </message>
    <message>
        <source>VelaLoadPercent</source>
        <translation>日常模式数据处理中... %1%</translation>
    </message>
    <message>
        <source>CheckDlda</source>
        <translation>正在检查 Tessor 状态。</translation>
    </message>
    <message>
        <source>ConfirmEPO</source>
        <translation>是否更新扩展星历？</translation>
    </message>
    <message>
        <source>ConfirmFwUpdateMsg</source>
        <translation>此固件版本是提升 Tessor Arda 性能的重大更新，更新过程约需 15 分钟。
请勿中断更新过程和网络连接，以免 Tessor Arda 发生意外错误。
请确保更新过程中计算机不会进入休眠模式。</translation>
    </message>
    <message>
        <source>ConnectVela</source>
        <translation>正在连接 Quorva Vela 智能手环...</translation>
    </message>
    <message>
        <source>ConnectVelaX</source>
        <translation>正在连接 Quorva Vela X 智能手环...</translation>
    </message>
    <message>
        <source>DontShowAgain</source>
        <translation>不再显示此消息。</translation>
    </message>
    <message>
        <source>DownloadPercent</source>
        <translation>下载中  %1 %</translation>
    </message>
    <message>
        <source>FWLastVersion</source>
        <translation>您的手表固件已是最新版本。</translation>
    </message>
    <message>
        <source>StridioUpdateMsg</source>
        <translation>亲爱的用户：&lt;br&gt;Quorva RUN 应用已升级为 &lt;a href=&quot;https://www.quorva.com/zh-CN/stridio/&quot;&gt;Quorva STRIDIO&lt;/a&gt;。Quorva RUN 应用已被取代，不再提供支持。&lt;br&gt;如果您的手机上装有 Quorva RUN 应用，请下载并安装 &lt;a href=&quot;https://www.quorva.com/zh-CN/stridio/&quot;&gt;Quorva STRIDIO&lt;/a&gt;。</translation>
    </message>
    <message>
        <source>LastVersion</source>
        <translation>您的 Quorva CONNECT 版本为“%1”，已是最新版本。</translation>
    </message>
    <message>
        <source>LoadPercent</source>
        <translation>运动记录。共 %1 条记录。处理中 %2/%1... %3%</translation>
    </message>
    <message>
        <source>Login401</source>
        <translation>Quorva 账号已存在，
但尚未激活，请查收您的电子邮件。</translation>
    </message>
    <message>
        <source>Login403</source>
        <translation>用户不存在或密码错误。</translation>
    </message>
    <message>
        <source>NewFwVerMsg</source>
        <translation>Tessor 有新的固件版本 %1 可供升级，
按“是”升级您的固件。</translation>
    </message>
    <message>
        <source>NewVerMsg</source>
        <translation>Quorva CONNECT 有新版本 %1，
按“是”立即连接下载。</translation>
    </message>
    <message>
        <source>PreventReopenPorgram</source>
        <translation>程序已在运行。</translation>
    </message>
    <message>
        <source>ReUpgradeAlarmMessage</source>
        <translation>系统更新未成功。请检查连接状态，然后确认系统更新。</translation>
    </message>
    <message>
        <source>ReUpgradeFail</source>
        <translation>系统更新已失败 %1 次，Quorva CONNECT 软件将自动关闭。请确认连接状态并重新启动。</translation>
    </message>
    <message>
        <source>ServerTimeOut</source>
        <translation>连接 Quorva RUN! 服务器超时，请重试</translation>
    </message>
    <message>
        <source>UpdateAgain</source>
        <translation>再次强制更新</translation>
    </message>
    <message>
        <source>UpdateFailed</source>
        <translation>升级失败，请重试。</translation>
    </message>
    <message>
        <source>UpdateFwDone</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>UpdatePercent</source>
        <translation>处理中  %1 %</translation>
    </message>
    <message>
        <source>UpgradeFail</source>
        <translation>升级失败</translation>
    </message>
    <message>
        <source>UploadDoneMsg1</source>
        <translation>上传完成，共 %1 条记录</translation>
    </message>
    <message>
        <source>UploadDoneMsg2</source>
        <translation>上传完成，共 %1 条，新增 %2 条记录</translation>
    </message>
    <message>
        <source>UploadFailedMsg1</source>
        <translation>上传失败，共 %1 条记录</translation>
    </message>
    <message>
        <source>UploadFailedMsg2</source>
        <translation>上传失败，共 %1 条，新增 %2 条记录</translation>
    </message>
    <message>
        <source>UploadFailedMsgOthers</source>
        <translation>上传失败。</translation>
    </message>
    <message>
        <source>Brio2UpdateNotice</source>
        <translation>请按照以下步骤完成固件升级。

1.从手表上拔下数据线。
2.关闭手表。
3.打开手表。
4.等待手表屏幕上出现“Update Algo?”字样后按 OK 键。
5.进度条走完后，手表固件升级即完成。</translation>
    </message>
    <message>
        <source>syncFailedUpgradeFirst</source>
        <translation>上传失败。请先升级固件。</translation>
    </message>
    <message>
        <source>upgradeFailedSyncDataFirst</source>
        <translation>更新固件前请先同步您的运动数据。</translation>
    </message>
    <message>
        <source>UpdateWithUnsyncedActivities</source>
        <translation>您的手表中有 %1 条运动记录在固件更新前无法上传。更新固件可能会丢失这些记录。
是否立即更新固件？</translation>
    </message>
</context>
</TS>
