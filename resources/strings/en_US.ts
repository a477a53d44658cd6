<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>ViewsController</name>
    <message>
        <source>PreventReopenPorgram</source>
        <translation>The program has executed </translation>
    </message>
</context>
</TS>
