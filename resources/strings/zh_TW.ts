<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>ViewsController</name>
    <message>
        <source>PreventReopenPorgram</source>
        <translation>程式已在執行</translation>
    </message>
</context>
</TS>
