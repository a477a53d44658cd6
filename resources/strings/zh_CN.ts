<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>ViewsController</name>
    <message>
        <source>PreventReopenPorgram</source>
        <translation>程序已在运行</translation>
    </message>
</context>
</TS>
