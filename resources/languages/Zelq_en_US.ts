<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>ExitDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
    <message>
        <source>Are you sure you want to exit Zelqnet?</source>
        <translation>Are you sure you want to exit Zelqnet?</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>GatewayDialog</name>
    <message>
        <source>Gateway</source>
        <translation>Gateway</translation>
    </message>
    <message>
        <source>新建行</source>
        <translation>新建行</translation>
    </message>
    <message>
        <source>Subnet</source>
        <translation>Subnet</translation>
    </message>
    <message>
        <source>Enable Gateway</source>
        <translation>Enable Gateway</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>Remove</translation>
    </message>
</context>
<context>
    <name>InternetDisconnectionTip</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Zelqnet</source>
        <translation>Zelqnet</translation>
    </message>
    <message>
        <source>Launching...</source>
        <translation>Launching...</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>A new version is available.</source>
        <translation>A new version is available.</translation>
    </message>
    <message>
        <source>A new Zelqnet upgrade is available. Click here.</source>
        <translation>A new Zelqnet upgrade is available. Click here.</translation>
    </message>
    <message>
        <source>Cloud Console</source>
        <translation>Cloud Console</translation>
    </message>
    <message>
        <source>Return</source>
        <translation>Return</translation>
    </message>
    <message>
        <source>Select a Zelq group you want to join.</source>
        <translation>Select a Zelq group you want to join.</translation>
    </message>
    <message>
        <source>My Virtual IP:</source>
        <translation>My Virtual IP:</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copy</translation>
    </message>
    <message>
        <source>Modify my virtual IP</source>
        <translation>Modify my virtual IP</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>Add Zelq</source>
        <translation>Add Zelq</translation>
    </message>
    <message>
        <source>Not in any group yet. Ask you admin.</source>
        <translation>Not in any group yet. Ask you admin.</translation>
    </message>
    <message>
        <source>Fetching VPN group list from cloud …</source>
        <translation>Fetching VPN group list from cloud …</translation>
    </message>
    <message>
        <source>Connecting ...</source>
        <translation>Connecting ...</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>Disconnect</translation>
    </message>
    <message>
        <source>REMOTE NETWORK</source>
        <translation>REMOTE NETWORK</translation>
    </message>
    <message>
        <source>Network Topology</source>
        <translation>Network Topology</translation>
    </message>
    <message>
        <source>inline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite Friends</source>
        <translation>Invite Friends</translation>
    </message>
    <message>
        <source>Members:</source>
        <translation>Members:</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>Device</translation>
    </message>
    <message>
        <source>Online:</source>
        <translation>Online:</translation>
    </message>
    <message>
        <source>Offline:</source>
        <translation>Offline:</translation>
    </message>
    <message>
        <source>STATUS</source>
        <translation>STATUS</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>Latency</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>ms</translation>
    </message>
    <message>
        <source>DURATION</source>
        <translation>DURATION</translation>
    </message>
    <message>
        <source>TOTAL PACKETS</source>
        <translation>TOTAL PACKETS</translation>
    </message>
    <message>
        <source>RECEIVED</source>
        <translation>RECEIVED</translation>
    </message>
    <message>
        <source>SENT</source>
        <translation>SENT</translation>
    </message>
    <message>
        <source>NETWORK SPEED</source>
        <translation>NETWORK SPEED</translation>
    </message>
    <message>
        <source>KB/S</source>
        <translation>KB/S</translation>
    </message>
    <message>
        <source>Enter your Zelqnet account</source>
        <translation>Enter your Zelqnet account</translation>
    </message>
    <message>
        <source>User Name:</source>
        <translation>User Name:</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>Remember Password </source>
        <translation>Remember Password </translation>
    </message>
    <message>
        <source>Show Password</source>
        <translation>Show Password</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>Login</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>No Zelqnet Account ?</source>
        <translation>No Zelqnet Account ?</translation>
    </message>
    <message>
        <source>Create Account</source>
        <translation>Create Account</translation>
    </message>
    <message>
        <source>My Devices</source>
        <translation>My Devices</translation>
    </message>
    <message>
        <source>About</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Diagnosis Tool</source>
        <translation>Diagnosis Tool</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>Preferences</translation>
    </message>
    <message>
        <source>Check for updates...</source>
        <translation>Check for updates...</translation>
    </message>
    <message>
        <source>Recently logged in</source>
        <translation>Recently logged in</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>Logout</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>Disconnected</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>Connect</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Connected</translation>
    </message>
    <message>
        <source>Disconnecting ...</source>
        <translation>Disconnecting ...</translation>
    </message>
    <message>
        <source>Checking Files and Folders...</source>
        <translation>Checking Files and Folders...</translation>
    </message>
    <message>
        <source>Checking driver...</source>
        <translation>Checking driver...</translation>
    </message>
    <message>
        <source>Checking Firewall...</source>
        <translation>Checking Firewall...</translation>
    </message>
    <message>
        <source>Checking VPN Service...</source>
        <translation>Checking VPN Service...</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;https://www.zelqnet.example/&quot; style=&quot;color: #8829c1; text-decoration: none;&quot;&gt;Forgot Account ?&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;https://www.zelqnet.example/&quot; style=&quot;color: #8829c1; text-decoration: none;&quot;&gt;Forgot Account ?&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>WaitingDialog</name>
    <message>
        <source>Dialog</source>
        <translation>Dialog</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>TextLabel</translation>
    </message>
</context>
</TS>
