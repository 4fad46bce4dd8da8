<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>AboutDialog</name>
    <message>
        <source>About Zelqnet</source>
        <translation>关于 Zelqnet</translation>
    </message>
    <message>
        <source>About Zelqnet Client</source>
        <translation>关于 Zelqnet 客户端</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation type="unfinished">版本：</translation>
    </message>
    <message>
        <source> Check for Updates </source>
        <translation> 检查更新 </translation>
    </message>
    <message>
        <source>Network engine version:</source>
        <translation>网络引擎版本：</translation>
    </message>
    <message>
        <source>Zelqnet Client lets user connect to remote network associated with their account. Contact your network administrator to get account.</source>
        <translation>Zelqnet 客户端让用户连接到与其账号关联的远程网络。请联系您的网络管理员获取账号。</translation>
    </message>
    <message>
        <source>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;Copyright © 2026 &lt;a href=&quot;https://www.zelqnet.com&quot;&gt;&lt;span style=&quot; text-decoration: none; color:#8829c1;&quot;&gt;Zelqnet&lt;/span&gt;&lt;/a&gt;. All rights reserved.&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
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
        <translation type="unfinished">未连接</translation>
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
        <translation type="unfinished">版本：</translation>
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
</context>
<context>
    <name>DiagnosisToolDialog</name>
    <message>
        <source>Diagnosis Tool</source>
        <translation type="unfinished">诊断工具</translation>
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
        <translation type="unfinished">刷新</translation>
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
        <translation>对话框</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>文本标签</translation>
    </message>
    <message>
        <source>Are you sure you want to exit Zelqnet?</source>
        <translation>确定要退出 Zelqnet 吗？</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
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
        <translation>网关</translation>
    </message>
    <message>
        <source>新建行</source>
        <translation>新建行</translation>
    </message>
    <message>
        <source>Subnet</source>
        <translation>子网</translation>
    </message>
    <message>
        <source>Enable Gateway</source>
        <translation>启用网关</translation>
    </message>
    <message>
        <source>Add</source>
        <translation>添加</translation>
    </message>
    <message>
        <source>Remove</source>
        <translation>删除</translation>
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
        <translation>对话框</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>文本标签</translation>
    </message>
</context>
<context>
    <name>InviteFriendsDialog</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished">对话框</translation>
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
        <translation type="unfinished">邀请好友</translation>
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
        <translation>正在启动...</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>版本：</translation>
    </message>
    <message>
        <source>A new version is available.</source>
        <translation>有新版本可用。</translation>
    </message>
    <message>
        <source>A new Zelqnet upgrade is available. Click here.</source>
        <translation>Zelqnet 有新的升级可用，请点击这里。</translation>
    </message>
    <message>
        <source>Cloud Console</source>
        <translation>云控制台</translation>
    </message>
    <message>
        <source>Return</source>
        <translation>返回</translation>
    </message>
    <message>
        <source>Select a Zelq group you want to join.</source>
        <translation>请选择要加入的 Zelq 组。</translation>
    </message>
    <message>
        <source>My Virtual IP:</source>
        <translation>我的虚拟 IP：</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>复制</translation>
    </message>
    <message>
        <source>Modify my virtual IP</source>
        <translation>修改我的虚拟 IP</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Add Zelq</source>
        <translation>添加 Zelq</translation>
    </message>
    <message>
        <source>Not in any group yet. Ask you admin.</source>
        <translation>尚未加入任何组，请联系管理员。</translation>
    </message>
    <message>
        <source>Fetching VPN group list from cloud …</source>
        <translation>正在从云端获取 VPN 组列表…</translation>
    </message>
    <message>
        <source>Connecting ...</source>
        <translation>正在连接 ...</translation>
    </message>
    <message>
        <source>Disconnect</source>
        <translation>断开连接</translation>
    </message>
    <message>
        <source>REMOTE NETWORK</source>
        <translation>远程网络</translation>
    </message>
    <message>
        <source>Network Topology</source>
        <translation>网络拓扑</translation>
    </message>
    <message>
        <source>inline</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Invite Friends</source>
        <translation>邀请好友</translation>
    </message>
    <message>
        <source>Members:</source>
        <translation>成员：</translation>
    </message>
    <message>
        <source>Device</source>
        <translation>设备</translation>
    </message>
    <message>
        <source>Online:</source>
        <translation>在线：</translation>
    </message>
    <message>
        <source>Offline:</source>
        <translation>离线：</translation>
    </message>
    <message>
        <source>STATUS</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Latency</source>
        <translation>延迟</translation>
    </message>
    <message>
        <source>ms</source>
        <translation>毫秒</translation>
    </message>
    <message>
        <source>DURATION</source>
        <translation>连接时长</translation>
    </message>
    <message>
        <source>TOTAL PACKETS</source>
        <translation>数据总量</translation>
    </message>
    <message>
        <source>RECEIVED</source>
        <translation>接收</translation>
    </message>
    <message>
        <source>SENT</source>
        <translation>发送</translation>
    </message>
    <message>
        <source>NETWORK SPEED</source>
        <translation>网络速率</translation>
    </message>
    <message>
        <source>KB/S</source>
        <translation>KB/S</translation>
    </message>
    <message>
        <source>Enter your Zelqnet account</source>
        <translation>请输入您的 Zelqnet 账号</translation>
    </message>
    <message>
        <source>User Name:</source>
        <translation>用户名：</translation>
    </message>
    <message>
        <source>Password:</source>
        <translation>密码：</translation>
    </message>
    <message>
        <source>Remember Password </source>
        <translation>记住密码 </translation>
    </message>
    <message>
        <source>Show Password</source>
        <translation>显示密码</translation>
    </message>
    <message>
        <source>Login</source>
        <translation>登录</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>No Zelqnet Account ?</source>
        <translation>还没有 Zelqnet 账号？</translation>
    </message>
    <message>
        <source>Create Account</source>
        <translation>注册账号</translation>
    </message>
    <message>
        <source>My Devices</source>
        <translation>我的设备</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Diagnosis Tool</source>
        <translation>诊断工具</translation>
    </message>
    <message>
        <source>Preferences</source>
        <translation>偏好设置</translation>
    </message>
    <message>
        <source>Check for updates...</source>
        <translation>检查更新...</translation>
    </message>
    <message>
        <source>Recently logged in</source>
        <translation>最近登录</translation>
    </message>
    <message>
        <source>Logout</source>
        <translation>注销</translation>
    </message>
    <message>
        <source>Quit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Disconnected</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>Connect</source>
        <translation>连接</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>已连接</translation>
    </message>
    <message>
        <source>Disconnecting ...</source>
        <translation>正在断开 ...</translation>
    </message>
    <message>
        <source>Checking Files and Folders...</source>
        <translation>正在检查文件和文件夹...</translation>
    </message>
    <message>
        <source>Checking driver...</source>
        <translation>正在检查驱动...</translation>
    </message>
    <message>
        <source>Checking Firewall...</source>
        <translation>正在检查防火墙...</translation>
    </message>
    <message>
        <source>Checking VPN Service...</source>
        <translation>正在检查 VPN 服务...</translation>
    </message>
    <message>
        <source>&lt;a href=&quot;https://www.zelqnet.example/&quot; style=&quot;color: #8829c1; text-decoration: none;&quot;&gt;Forgot Account ?&lt;/a&gt;</source>
        <translation>&lt;a href=&quot;https://www.zelqnet.example/&quot; style=&quot;color: #8829c1; text-decoration: none;&quot;&gt;忘记账号？&lt;/a&gt;</translation>
    </message>
</context>
<context>
    <name>PreferencesDialog</name>
    <message>
        <source>Preferences</source>
        <translation type="unfinished">偏好设置</translation>
    </message>
    <message>
        <source>Basic Settings</source>
        <translation>基本设置</translation>
    </message>
    <message>
        <source>Server Address:</source>
        <translation>服务器地址：</translation>
    </message>
    <message>
        <source>Select Language:</source>
        <translation>选择语言：</translation>
    </message>
    <message>
        <source>Chinese</source>
        <translation>中文</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>Enable Log</source>
        <translation>启用日志</translation>
    </message>
    <message>
        <source>Open Log File</source>
        <translation>打开日志文件</translation>
    </message>
    <message>
        <source>Open Log Dir</source>
        <translation>打开日志目录</translation>
    </message>
    <message>
        <source>Autostart and connects to the last group.</source>
        <translation>开机自启动并连接上次的组网。</translation>
    </message>
    <message>
        <source>Advanced Settings</source>
        <translation>高级设置</translation>
    </message>
    <message>
        <source>Run directory:</source>
        <translation>运行目录：</translation>
    </message>
    <message>
        <source>Open Folder</source>
        <translation>打开文件夹</translation>
    </message>
    <message>
        <source>Network engine:</source>
        <translation>网络引擎：</translation>
    </message>
    <message>
        <source>Restore Defaults</source>
        <translation>恢复默认</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>The server address is empty: server and language were not saved.</source>
        <translation>服务器地址为空：服务器和语言未保存。</translation>
    </message>
    <message>
        <source>The run directory was not saved: it must be an existing folder.</source>
        <translation>运行目录未保存：必须是已存在的文件夹。</translation>
    </message>
    <message>
        <source>The network engine was not saved: it must be an existing program file.</source>
        <translation>网络引擎未保存：必须是已存在的程序文件。</translation>
    </message>
    <message>
        <source>Settings saved!</source>
        <translation>设置已保存！</translation>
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
        <translation type="unfinished">刷新</translation>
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
        <translation type="unfinished">文本标签</translation>
    </message>
</context>
<context>
    <name>ResetIpDialog</name>
    <message>
        <source>Modify my virtual IP</source>
        <translation type="unfinished">修改我的虚拟 IP</translation>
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
        <translation type="unfinished"></translation>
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
</context>
<context>
    <name>WaitingDialog</name>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>文本标签</translation>
    </message>
</context>
</TS>
