<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About Zelqnet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Zelqnet Client</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version:</source>
        <translation type="unfinished">Version:</translation>
    </message>
    <message>
        <source> Check for Updates </source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network engine version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zelqnet Client lets user connect to remote network associated with their account. Contact your network administrator to get account.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Copyright © 2026 &lt;a href=&quot;https://www.zelqnet.com&quot;&gt;&lt;span style=&quot; text-decoration: none; color:#8829c1;&quot;&gt;Zelqnet&lt;/span&gt;&lt;/a&gt;. All rights reserved.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>AddZelqDialog</name>
    <message>
        <source>Create Zelq</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zelq Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>*</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zelq Description:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Proxy:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Auto</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zelq Name is required!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The group name must contain at least 6 characters (letters, numbers and _).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The cloud did not answer, please try again later.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CustomTableViewModel</name>
    <message>
        <source>Disconnected</source>
        <translation type="unfinished">Disconnected</translation>
    </message>
    <message>
        <source>Relay</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Direct</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Device</name>
    <message>
        <source>Node ID:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Type:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CustomName:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CustomType:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>CustomWired:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Virtual IP:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OS:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Local Host:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Default Gateway:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Virtual Machine:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Role:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Is Wired:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version:</source>
        <translation type="unfinished">Version:</translation>
    </message>
    <message>
        <source>Upnp Device Type:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upnp Description:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upnp Model:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upnp Manufacturer:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Upnp Manufacturer URL:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latency (ms):</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Link Rate:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Subnet:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>client</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>gateway</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Internet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Android Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Android Phone</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Router</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Linux PC</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network Device</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Windows PC</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DeviceDetailView</name>
    <message>
        <source>Apply</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Modify</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Connection:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Direct</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Relay</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>DiagnosisToolDialog</name>
    <message>
        <source>Diagnosis Tool</source>
        <translation type="unfinished">Diagnosis Tool</translation>
    </message>
    <message>
        <source>This tool helps diagnosing connectivity issues.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Basic State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cloud State</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Command console</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Log Dir</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Test Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Test Info</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Files &amp; Folders</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vNIC Driver</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Firewall</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cloud Server</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Routing table</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>SUCCESS</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>FAIL</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Tap driver installation failed, please reinstall Zelqnet!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>open port: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The local port 50069 is occupied!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The routing table is lost and has been repaired!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The routing table is lost and could not be repaired!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Role</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Area</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latency(ms)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished">Refresh</translation>
    </message>
    <message>
        <source>online</source>
        <translation type="unfinished"></translation>
    </message>
</context>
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
    <name>FormNetworkTraffic</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Received</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Sent</source>
        <translation type="unfinished"></translation>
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
    <name>GroupItem</name>
    <message>
        <source>Form</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Members:0</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 online, %2 offline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Members:%1</source>
        <translation type="unfinished"></translation>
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
    <name>InviteFriendsDialog</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished">Dialog</translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite Friends</source>
        <translation type="unfinished">Invite Friends</translation>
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
    <message>
        <source> Username</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Alias</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Number of devices</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Join Date</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation type="unfinished">Gateway</translation>
    </message>
    <message>
        <source>Ping</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Trace Route</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Virtual IP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Copy Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>vIP</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>User</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device ID</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Latency(ms)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Status</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Email cannot be empty!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Password cannot be empty!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Zleqnet</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network error, please check your internet!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Starting network engine, syncing data...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The network engine was not started: the helper refused the engine configuration in your configuration folder.

%1

Remove or correct what is named above, then connect again.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device[%1] is bound to another user[%2], please use [%2] to log in to &lt;style&gt; a {text-decoration:underline}&lt;/style&gt;&lt;a style=&apos;color: #8829c1;&apos; href=&apos;https://%3/#/login&apos;&gt;unbind&lt;/a&gt;!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The username or password is wrong, please check carefully!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Login failed, please try again!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Loading cloud data, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Signing out, please wait...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Exit</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Are you sure you want to exit Zelqnet?</source>
        <translation type="unfinished">Are you sure you want to exit Zelqnet?</translation>
    </message>
    <message>
        <source>Exiting Zelqnet ...</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PreferencesDialog</name>
    <message>
        <source>Preferences</source>
        <translation type="unfinished">Preferences</translation>
    </message>
    <message>
        <source>Basic Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Server Address:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Language:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>English</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Enable Log</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Log File</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Log Dir</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Autostart and connects to the last group.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Advanced Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Run directory:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Network engine:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Save</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The server address is empty: server and language were not saved.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The run directory was not saved: it must be an existing folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The network engine was not saved: it must be an existing program file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Settings saved!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>PrivilegeThread</name>
    <message>
        <source>Zelq APP needs create virtual network.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>%1 B</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 d</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 h</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 m</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RecentlyLoginDialog</name>
    <message>
        <source>Recently Login</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 recently remotely connected clients</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished">Refresh</translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>RecentlyLoginItem</name>
    <message>
        <source>Frame</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation type="unfinished">TextLabel</translation>
    </message>
</context>
<context>
    <name>ResetIpDialog</name>
    <message>
        <source>Modify my virtual IP</source>
        <translation type="unfinished">Modify my virtual IP</translation>
    </message>
    <message>
        <source>After modifying your virtual ip, the connection will be disconnected briefly.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Mac:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Virtul IP:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invalid virtual IP!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Failed to modify virtual IP!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Virtual IP modified successfully!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This virtual IP is already used by other devices, please use another IP address!</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SetDeviceNameDialog</name>
    <message>
        <source>Set Device Name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Set my device name</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Device Name:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>(The name can only be letters, numbers and _)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Setting failed, please try again!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The device name already exists, please change to another name.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>SubnetDetailsDialog</name>
    <message>
        <source>Subnet Details</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ok</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ToplogyGraphDialog</name>
    <message>
        <source>网络拓扑图</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Number of devices: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation type="unfinished">Refresh</translation>
    </message>
</context>
<context>
    <name>TopologyEdge</name>
    <message>
        <source>%1 ms</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>UpdateDialog</name>
    <message>
        <source>Check for Updates</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Checking ...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Current Version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Released Version:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Release Note:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>File Size：</source>
        <translation>File Size:</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download Speed:</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Update</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Install</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>You already have the latest version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download failed, try again later!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Download finished!</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused: not signed by its publisher. Keep this version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Refused: not offered over HTTPS. Keep this version.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The engine update %1 was refused; the installed engine is kept.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The engine update %1 failed; the installed engine is kept.</source>
        <translation type="unfinished"></translation>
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
