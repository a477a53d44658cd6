<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>BootloaderDeviceWindow</name>
    <message>
        <source>BootloaderWarning</source>
        <translation>正しいデバイスを慎重に選択してください（ウォッチに記載された名前を読み、下で選択したものと同じであることを再確認してください）。
誤ったファームウェアでデバイスを更新すると、故障したり、ウォッチが永久に損傷したりするおそれがあります。</translation>
    </message>
    <message>
        <source>SelectDevice</source>
        <translation>ファームウェアを再度更新するデバイスを選択してください。</translation>
    </message>
</context>
<context>
    <name>LoginWindow</name>
    <message>
        <source>ChangeDownloadPage</source>
        <translation>ダウンロード</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>閉じる</translation>
    </message>
    <message>
        <source>Login403</source>
        <translation>ユーザーが存在しないか、パスワードが正しくありません。</translation>
    </message>
    <message>
        <source>LoginWithoutDevices</source>
        <translation>Quorva デバイスを検出できません。デバイスが接続されていることを確認してから、もう一度サインインしてください。接続できている場合は、次の手順を行ってください：&lt;br&gt;
Quorva ウォッチ：&lt;br&gt;
 1) デバイスからケーブルを外します。&lt;br&gt;
 2) LAP + MODE + OK ボタンを押してデバイスを再起動します。&lt;br&gt;
 3) ケーブルをデバイスに再接続します。&lt;br&gt;
 4) Quorva CONNECT を再起動します。&lt;br&gt;
Quorva スマートバンド：&lt;br&gt;
 1) 充電ケーブルで Vela スマートバンドを接続し、スマートバンドが充電モードであることを確認します。&lt;br&gt;
 2) スマートバンドのボタンを押してスマートバンドを再起動します。&lt;br&gt;
 3) Quorva CONNECT を再起動します。&lt;br&gt;
&lt;br&gt;
お使いのデバイスが Quorva Brio 2 の場合は、&lt;a href=&quot;https://www.quorva.com/ja/support/brio2/&quot;&gt; こちら &lt;/a&gt;をクリックしてください。&lt;br&gt;
&lt;br&gt;
Quorva Orbit または Quorva Halo をお使いの場合は、Quorva LINK プログラムで接続してください。</translation>
    </message>
    <message>
        <source>MultipleDevices</source>
        <translation>複数の Quorva デバイスが検出されました。一度に接続できるのは 1 台のみです。接続を確認してから、もう一度サインインしてください。</translation>
    </message>
    <message>
        <source>Retry</source>
        <translation>再試行</translation>
    </message>
    <message>
        <source>forgetPassword</source>
        <translation>パスワードを忘れた方</translation>
    </message>
    <message>
        <source>registerRight</source>
        <translation>今すぐ登録</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>AppChagne</source>
        <translation>ソフトウェア更新履歴</translation>
    </message>
    <message>
        <source>FwChagne</source>
        <translation>ファームウェア更新履歴</translation>
    </message>
    <message>
        <source>Loading</source>
        <translation>読み込み中</translation>
    </message>
    <message>
        <source>UploadSuccess</source>
        <translation>アップロード成功</translation>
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
        <translation>正しいデバイスを慎重に選択してください（ウォッチに記載された名前を読み、下で選択したものと同じであることを再確認してください）。
誤ったファームウェアでデバイスを更新すると、故障したり、ウォッチが永久に損傷したりするおそれがあります。</translation>
    </message>
    <message>
        <source>SelectDevice</source>
        <translation>ファームウェアを再度更新するデバイスを選択してください。</translation>
    </message>
</context>
<context>
    <name>ThirdPartyLoginWindow</name>
    <message>
        <source>SignInAsRoot</source>
        <translation>サインインページは root ユーザーでは実行できません。Quorva CONNECT を通常のユーザーで起動するか、Quorva アカウントでサインインしてください。</translation>
    </message>
    <message>
        <source>SignInViewMissing</source>
        <translation>サインインページを開けません。Quorva CONNECT の一部が見つからないか、破損しています。Quorva CONNECT を再インストールするか、Quorva アカウントでサインインしてください。</translation>
    </message>
</context>
<context>
    <name>ViewsController</name>
    <message>
        <source>AskUpdate</source>
        <translation>Quorva Vela スマートバンドのファームウェアを更新しますか？</translation>
    </message>
    <message>
        <source>AskUpdateVelaX</source>
        <translation>Quorva Vela X スマートバンドのファームウェアを更新しますか？</translation>
    </message>
    <message>
        <source>AskUpdateBrio2</source>
        <translation>Quorva Brio 2 のファームウェアを更新しますか？</translation>
    </message>
    <message>
        <source>VelaLoadPercent</source>
        <translation>デイリーデータを読み込み中... %1%</translation>
    </message>
    <message>
        <source>CheckDlda</source>
        <translation>Tessor の状態を確認しています。</translation>
    </message>
    <message>
        <source>ConfirmEPO</source>
        <translation>拡張エフェメリス（衛星軌道予測データ）を更新しますか？</translation>
    </message>
    <message>
        <source>ConfirmFwUpdateMsg</source>
        <translation>このファームウェアは Tessor Arda の性能を向上させる大規模な更新です。更新には約 15 分かかります。
Tessor Arda の予期しないエラーを防ぐため、更新中は処理とネットワークを中断しないでください。
更新中にコンピューターが休止状態にならないようにしてください。</translation>
    </message>
    <message>
        <source>ConnectVela</source>
        <translation>Quorva Vela スマートバンドに接続しています...</translation>
    </message>
    <message>
        <source>ConnectVelaX</source>
        <translation>Quorva Vela X スマートバンドに接続しています...</translation>
    </message>
    <message>
        <source>DontShowAgain</source>
        <translation>今後このメッセージを表示しない。</translation>
    </message>
    <message>
        <source>DownloadPercent</source>
        <translation>ダウンロード中  %1 %</translation>
    </message>
    <message>
        <source>FWLastVersion</source>
        <translation>ウォッチのファームウェアは最新バージョンです。</translation>
    </message>
    <message>
        <source>StridioUpdateMsg</source>
        <translation>ユーザーの皆様へ&lt;br&gt;Quorva RUN アプリは &lt;a href=&quot;https://www.quorva.com/ja/stridio/&quot;&gt;Quorva STRIDIO&lt;/a&gt; にアップグレードされました。Quorva RUN アプリは置き換えられ、今後はサポートされません。&lt;br&gt;スマートフォンに Quorva RUN アプリをお持ちの方は、&lt;a href=&quot;https://www.quorva.com/ja/stridio/&quot;&gt;Quorva STRIDIO&lt;/a&gt; をダウンロードしてインストールしてください。</translation>
    </message>
    <message>
        <source>LastVersion</source>
        <translation>お使いの Quorva CONNECT のバージョンは「%1」で、最新バージョンです。</translation>
    </message>
    <message>
        <source>LoadPercent</source>
        <translation>アクティビティ記録。合計: %1 件。処理中 %2/%1... %3%</translation>
    </message>
    <message>
        <source>Login401</source>
        <translation>Quorva アカウントは既に存在しますが、
まだ有効化されていません。メールをご確認ください。</translation>
    </message>
    <message>
        <source>Login403</source>
        <translation>ユーザーが存在しないか、パスワードが正しくありません。</translation>
    </message>
    <message>
        <source>NewFwVerMsg</source>
        <translation>Tessor の新しいファームウェア バージョン %1 があります。
「はい」を押すとファームウェアを更新します。</translation>
    </message>
    <message>
        <source>NewVerMsg</source>
        <translation>Quorva CONNECT の新しいバージョン %1 があります。
「はい」を押すと今すぐダウンロードします。</translation>
    </message>
    <message>
        <source>PreventReopenPorgram</source>
        <translation>プログラムは既に実行中です。</translation>
    </message>
    <message>
        <source>ReUpgradeAlarmMessage</source>
        <translation>システムの更新に失敗しました。接続状態を確認してから、システムの更新を確定してください。</translation>
    </message>
    <message>
        <source>ReUpgradeFail</source>
        <translation>システムの更新が %1 回失敗したため、Quorva CONNECT は自動的に終了します。接続状態を確認して再起動してください。</translation>
    </message>
    <message>
        <source>ServerTimeOut</source>
        <translation>Quorva RUN! サーバーへの接続がタイムアウトしました。もう一度お試しください</translation>
    </message>
    <message>
        <source>UpdateAgain</source>
        <translation>もう一度強制更新</translation>
    </message>
    <message>
        <source>UpdateFailed</source>
        <translation>更新に失敗しました。もう一度お試しください。</translation>
    </message>
    <message>
        <source>UpdateFwDone</source>
        <translation>完了しました</translation>
    </message>
    <message>
        <source>UpdatePercent</source>
        <translation>処理中  %1 %</translation>
    </message>
    <message>
        <source>UpgradeFail</source>
        <translation>アップグレードに失敗しました</translation>
    </message>
    <message>
        <source>UploadDoneMsg1</source>
        <translation>アップロード完了、合計 %1 件</translation>
    </message>
    <message>
        <source>UploadDoneMsg2</source>
        <translation>アップロード完了、合計 %1 件、新規 %2 件</translation>
    </message>
    <message>
        <source>UploadFailedMsg1</source>
        <translation>アップロード失敗、合計 %1 件</translation>
    </message>
    <message>
        <source>UploadFailedMsg2</source>
        <translation>アップロード失敗、合計 %1 件、新規 %2 件</translation>
    </message>
    <message>
        <source>UploadFailedMsgOthers</source>
        <translation>アップロードに失敗しました。</translation>
    </message>
    <message>
        <source>Brio2UpdateNotice</source>
        <translation>以下の手順に従ってファームウェアの更新を完了してください。

1.ウォッチからケーブルを外します。
2.ウォッチの電源を切ります。
3.ウォッチの電源を入れます。
4.ウォッチの画面に「Update Algo?」と表示されたら OK ボタンを押します。
5.進行バーが最後まで進むと、ウォッチのファームウェア更新は完了です。</translation>
    </message>
    <message>
        <source>syncFailedUpgradeFirst</source>
        <translation>アップロードに失敗しました。先にファームウェアを更新してください。</translation>
    </message>
    <message>
        <source>upgradeFailedSyncDataFirst</source>
        <translation>ファームウェアを更新する前に、アクティビティデータを同期してください。</translation>
    </message>
    <message>
        <source>UpdateWithUnsyncedActivities</source>
        <translation>お使いのウォッチには、ファームウェアを更新するまでアップロードできないアクティビティが %1 件あります。ファームウェアを更新すると、これらが失われる可能性があります。
今すぐファームウェアを更新しますか？</translation>
    </message>
</context>
</TS>
