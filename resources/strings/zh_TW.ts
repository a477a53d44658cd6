<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>BootloaderDeviceWindow</name>
    <message>
        <source>BootloaderWarning</source>
        <translation>請非常仔細地選擇正確的裝置（請閱讀您手錶上的名稱，並再次確認與下方所選的相同）。
否則，使用錯誤的韌體更新裝置可能導致故障，甚至永久損壞您的手錶。</translation>
    </message>
    <message>
        <source>SelectDevice</source>
        <translation>請選擇要重新更新韌體的裝置。</translation>
    </message>
</context>
<context>
    <name>LoginWindow</name>
    <message>
        <source>ChangeDownloadPage</source>
        <translation>下載</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Login403</source>
        <translation>使用者不存在或密碼錯誤。</translation>
    </message>
    <message>
        <source>LoginWithoutDevices</source>
        <translation>系統無法偵測到 Quorva 裝置。請確認您的裝置已連接，然後重新登入。如果連線成功，請執行以下步驟：&lt;br&gt;
Quorva 手錶：&lt;br&gt;
 1) 從裝置上拔下傳輸線。&lt;br&gt;
 2) 按 LAP + MODE + OK 鍵重新啟動裝置。&lt;br&gt;
 3) 將傳輸線重新連接到裝置。&lt;br&gt;
 4) 重新啟動 Quorva CONNECT。&lt;br&gt;
Quorva 智慧手環：&lt;br&gt;
 1) 用傳輸線連接 Vela 智慧手環，並確認智慧手環處於充電模式。&lt;br&gt;
 2) 按智慧手環上的按鍵重新啟動智慧手環。&lt;br&gt;
 3) 重新啟動 Quorva CONNECT。&lt;br&gt;
&lt;br&gt;
如果您的裝置是 Quorva Brio 2，請點選&lt;a href=&quot;https://www.quorva.com/zh-TW/support/brio2/&quot;&gt; 這裡 &lt;/a&gt;。&lt;br&gt;
&lt;br&gt;
如果您的裝置是 Quorva Orbit 或 Quorva Halo，請使用 Quorva LINK 程式連線。</translation>
    </message>
    <message>
        <source>MultipleDevices</source>
        <translation>系統偵測到超過 1 台 Quorva 裝置。系統每次只允許連接 1 台裝置。請確認連線後再重新登入。</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>重試</translation>
    </message>
    <message>
        <source>forgetPassword</source>
        <translation>忘記密碼</translation>
    </message>
    <message>
        <source>registerRight</source>
        <translation>立即註冊</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>AppChagne</source>
        <translation>軟體更新日誌</translation>
    </message>
    <message>
        <source>FwChagne</source>
        <translation>韌體更新日誌</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>載入中</translation>
    </message>
    <message>
        <source>UploadSuccess</source>
        <translation>上傳成功</translation>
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
        <translation>請非常仔細地選擇正確的裝置（請閱讀您手錶上的名稱，並再次確認與下方所選的相同）。
否則，使用錯誤的韌體更新裝置可能導致故障，甚至永久損壞您的手錶。</translation>
    </message>
    <message>
        <source>SelectDevice</source>
        <translation>請選擇要重新更新韌體的裝置。</translation>
    </message>
</context>
<context>
    <name>ThirdPartyLoginWindow</name>
    <message>
        <source>SignInAsRoot</source>
        <translation>登入頁面無法以 root 使用者身分執行。請以一般使用者身分啟動 Quorva CONNECT，或使用 Quorva 帳號登入。</translation>
    </message>
    <message>
        <source>SignInViewMissing</source>
        <translation>無法開啟登入頁面：Quorva CONNECT 的部分元件遺失或已損毀。請重新安裝 Quorva CONNECT，或使用 Quorva 帳號登入。</translation>
    </message>
</context>
<context>
    <name>ViewsController</name>
    <message>
        <source>AskUpdate</source>
        <translation>確定要為 Quorva Vela 智慧手環更新韌體嗎？</translation>
    </message>
    <message>
        <source>AskUpdateVelaX</source>
        <translation>確定要為 Quorva Vela X 智慧手環更新韌體嗎？</translation>
    </message>
    <message>
        <source>AskUpdateBrio2</source>
        <translation>確定要為 Quorva Brio 2 更新韌體嗎？</translation>
    </message>
    <message>
        <source>VelaLoadPercent</source>
        <translation>日常模式資料處理中... %1%</translation>
    </message>
    <message>
        <source>CheckDlda</source>
        <translation>正在檢查 Tessor 狀態。</translation>
    </message>
    <message>
        <source>ConfirmEPO</source>
        <translation>是否更新延伸星曆？</translation>
    </message>
    <message>
        <source>ConfirmFwUpdateMsg</source>
        <translation>此韌體版本是提升 Tessor Arda 效能的重大更新，更新過程約需 15 分鐘。
請勿中斷更新過程與網路連線，以免 Tessor Arda 發生意外錯誤。
請確保更新過程中電腦不會進入休眠模式。</translation>
    </message>
    <message>
        <source>ConnectVela</source>
        <translation>正在連線 Quorva Vela 智慧手環...</translation>
    </message>
    <message>
        <source>ConnectVelaX</source>
        <translation>正在連線 Quorva Vela X 智慧手環...</translation>
    </message>
    <message>
        <source>DontShowAgain</source>
        <translation>不再顯示此訊息。</translation>
    </message>
    <message>
        <source>DownloadPercent</source>
        <translation>下載中  %1 %</translation>
    </message>
    <message>
        <source>FWLastVersion</source>
        <translation>您的手錶韌體已是最新版本。</translation>
    </message>
    <message>
        <source>StridioUpdateMsg</source>
        <translation>親愛的使用者：&lt;br&gt;Quorva RUN 應用程式已升級為 &lt;a href=&quot;https://www.quorva.com/zh-TW/stridio/&quot;&gt;Quorva STRIDIO&lt;/a&gt;。Quorva RUN 應用程式已被取代，不再提供支援。&lt;br&gt;如果您的手機上裝有 Quorva RUN 應用程式，請下載並安裝 &lt;a href=&quot;https://www.quorva.com/zh-TW/stridio/&quot;&gt;Quorva STRIDIO&lt;/a&gt;。</translation>
    </message>
    <message>
        <source>LastVersion</source>
        <translation>您的 Quorva CONNECT 版本為「%1」，已是最新版本。</translation>
    </message>
    <message>
        <source>LoadPercent</source>
        <translation>運動記錄。共 %1 筆記錄。處理中 %2/%1... %3%</translation>
    </message>
    <message>
        <source>Login401</source>
        <translation>Quorva 帳號已存在，
但尚未啟用，請查看您的電子郵件。</translation>
    </message>
    <message>
        <source>Login403</source>
        <translation>使用者不存在或密碼錯誤。</translation>
    </message>
    <message>
        <source>NewFwVerMsg</source>
        <translation>Tessor 有新的韌體版本 %1 可供升級，
按「是」升級您的韌體。</translation>
    </message>
    <message>
        <source>NewVerMsg</source>
        <translation>Quorva CONNECT 有新版本 %1，
按「是」立即連線下載。</translation>
    </message>
    <message>
        <source>PreventReopenPorgram</source>
        <translation>程式已在執行中。</translation>
    </message>
    <message>
        <source>ReUpgradeAlarmMessage</source>
        <translation>系統更新未成功。請檢查連線狀態，然後確認系統更新。</translation>
    </message>
    <message>
        <source>ReUpgradeFail</source>
        <translation>系統更新已失敗 %1 次，Quorva CONNECT 軟體將自動關閉。請確認連線狀態並重新啟動。</translation>
    </message>
    <message>
        <source>ServerTimeOut</source>
        <translation>連線 Quorva RUN! 伺服器逾時，請再試一次</translation>
    </message>
    <message>
        <source>UpdateAgain</source>
        <translation>再次強制更新</translation>
    </message>
    <message>
        <source>UpdateFailed</source>
        <translation>升級失敗，請再試一次。</translation>
    </message>
    <message>
        <source>UpdateFwDone</source>
        <translation>完成</translation>
    </message>
    <message>
        <source>UpdatePercent</source>
        <translation>處理中  %1 %</translation>
    </message>
    <message>
        <source>UpgradeFail</source>
        <translation>升級失敗</translation>
    </message>
    <message>
        <source>UploadDoneMsg1</source>
        <translation>上傳完成，共 %1 筆記錄</translation>
    </message>
    <message>
        <source>UploadDoneMsg2</source>
        <translation>上傳完成，共 %1 筆，新增 %2 筆記錄</translation>
    </message>
    <message>
        <source>UploadFailedMsg1</source>
        <translation>上傳失敗，共 %1 筆記錄</translation>
    </message>
    <message>
        <source>UploadFailedMsg2</source>
        <translation>上傳失敗，共 %1 筆，新增 %2 筆記錄</translation>
    </message>
    <message>
        <source>UploadFailedMsgOthers</source>
        <translation>上傳失敗。</translation>
    </message>
    <message>
        <source>Brio2UpdateNotice</source>
        <translation>請依照以下步驟完成韌體升級。

1.從手錶上拔下傳輸線。
2.關閉手錶。
3.開啟手錶。
4.等待手錶螢幕上出現「Update Algo?」字樣後按下 OK 鍵。
5.進度列走完後，手錶韌體升級即完成。</translation>
    </message>
    <message>
        <source>syncFailedUpgradeFirst</source>
        <translation>上傳失敗。請先升級韌體。</translation>
    </message>
    <message>
        <source>upgradeFailedSyncDataFirst</source>
        <translation>更新韌體前請先同步您的運動資料。</translation>
    </message>
    <message>
        <source>UpdateWithUnsyncedActivities</source>
        <translation>您的手錶中有 %1 筆運動記錄在韌體更新前無法上傳。更新韌體可能會遺失這些記錄。
是否立即更新韌體？</translation>
    </message>
</context>
</TS>
