<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>QApplication</name>
    <message>
        <source>Neutral</source>
        <translation>Neutral (de)</translation>
    </message>
</context>
</TS>
