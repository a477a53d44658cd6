<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ja_JP">
<context>
    <name>ViewsController</name>
    <message>
        <source>PreventReopenPorgram</source>
        <translation>プログラムは既に実行されています</translation>
    </message>
</context>
</TS>
