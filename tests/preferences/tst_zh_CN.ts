<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>PreferencesDialog</name>
    <message><source>Save</source><translation>保存</translation></message>
    <message><source>Settings saved!</source><translation>设置已保存！</translation></message>
</context>
<context>
    <name>AboutDialog</name>
    <message><source>Close</source><translation>关闭</translation></message>
</context>
<context>
    <name>DiagnosisToolDialog</name>
    <message><source>Try Again</source><translation>重试</translation></message>
</context>
</TS>
