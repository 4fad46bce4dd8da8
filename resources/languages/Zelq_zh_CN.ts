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
        <translation>版本：</translation>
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
        <translation>&lt;html&gt;&lt;head/&gt;&lt;body&gt;&lt;p&gt;版权所有 © 2026 &lt;a href=&quot;https://www.zelqnet.com&quot;&gt;&lt;span style=&quot; text-decoration: none; color:#8829c1;&quot;&gt;Zelqnet&lt;/span&gt;&lt;/a&gt;。保留所有权利。&lt;/p&gt;&lt;/body&gt;&lt;/html&gt;</translation>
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
        <translation>创建 Zelq</translation>
    </message>
    <message>
        <source>Zelq Name:</source>
        <translation>Zelq 名称：</translation>
    </message>
    <message>
        <source>*</source>
        <translation>*</translation>
    </message>
    <message>
        <source>Zelq Description:</source>
        <translation>Zelq 描述：</translation>
    </message>
    <message>
        <source>Select Proxy:</source>
        <translation>选择代理：</translation>
    </message>
    <message>
        <source>Auto</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Zelq Name is required!</source>
        <translation>Zelq 名称不能为空！</translation>
    </message>
    <message>
        <source>The group name must contain at least 6 characters (letters, numbers and _).</source>
        <translation>组名至少需要 6 个字符（字母、数字和 _）。</translation>
    </message>
    <message>
        <source>The cloud did not answer, please try again later.</source>
        <translation>云端没有响应，请稍后重试。</translation>
    </message>
</context>
<context>
    <name>CustomTableViewModel</name>
    <message>
        <source>Disconnected</source>
        <translation>未连接</translation>
    </message>
    <message>
        <source>Relay</source>
        <translation>中继</translation>
    </message>
    <message>
        <source>Direct</source>
        <translation>直连</translation>
    </message>
    <message>
        <source>Connecting</source>
        <translation>正在连接</translation>
    </message>
</context>
<context>
    <name>Device</name>
    <message>
        <source>Node ID:</source>
        <translation>节点 ID：</translation>
    </message>
    <message>
        <source>Type:</source>
        <translation>类型：</translation>
    </message>
    <message>
        <source>CustomName:</source>
        <translation>自定义名称：</translation>
    </message>
    <message>
        <source>CustomType:</source>
        <translation>自定义类型：</translation>
    </message>
    <message>
        <source>CustomWired:</source>
        <translation>自定义有线连接：</translation>
    </message>
    <message>
        <source>Virtual IP:</source>
        <translation>虚拟 IP：</translation>
    </message>
    <message>
        <source>OS:</source>
        <translation>操作系统：</translation>
    </message>
    <message>
        <source>Local Host:</source>
        <translation>本地主机：</translation>
    </message>
    <message>
        <source>Default Gateway:</source>
        <translation>默认网关：</translation>
    </message>
    <message>
        <source>Virtual Machine:</source>
        <translation>虚拟机：</translation>
    </message>
    <message>
        <source>Role:</source>
        <translation>角色：</translation>
    </message>
    <message>
        <source>Is Wired:</source>
        <translation>有线连接：</translation>
    </message>
    <message>
        <source>Version:</source>
        <translation>版本：</translation>
    </message>
    <message>
        <source>Upnp Device Type:</source>
        <translation>UPnP 设备类型：</translation>
    </message>
    <message>
        <source>Upnp Description:</source>
        <translation>UPnP 描述：</translation>
    </message>
    <message>
        <source>Upnp Model:</source>
        <translation>UPnP 型号：</translation>
    </message>
    <message>
        <source>Upnp Manufacturer:</source>
        <translation>UPnP 制造商：</translation>
    </message>
    <message>
        <source>Upnp Manufacturer URL:</source>
        <translation>UPnP 制造商网址：</translation>
    </message>
    <message>
        <source>Latency (ms):</source>
        <translation>延迟（毫秒）：</translation>
    </message>
    <message>
        <source>Link Rate:</source>
        <translation>链路速率：</translation>
    </message>
    <message>
        <source>Subnet:</source>
        <translation>子网：</translation>
    </message>
    <message>
        <source>client</source>
        <translation>客户端</translation>
    </message>
    <message>
        <source>gateway</source>
        <translation>网关</translation>
    </message>
    <message>
        <source>Internet</source>
        <translation>互联网</translation>
    </message>
    <message>
        <source>Android Device</source>
        <translation>安卓设备</translation>
    </message>
    <message>
        <source>Android Phone</source>
        <translation>安卓手机</translation>
    </message>
    <message>
        <source>Router</source>
        <translation>路由器</translation>
    </message>
    <message>
        <source>Linux PC</source>
        <translation>Linux 电脑</translation>
    </message>
    <message>
        <source>Network Device</source>
        <translation>网络设备</translation>
    </message>
    <message>
        <source>Windows PC</source>
        <translation>Windows 电脑</translation>
    </message>
</context>
<context>
    <name>DeviceDetailView</name>
    <message>
        <source>Apply</source>
        <translation>应用</translation>
    </message>
    <message>
        <source>Modify</source>
        <translation>修改</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Connection:</source>
        <translation>连接方式：</translation>
    </message>
    <message>
        <source>Direct</source>
        <translation>直连</translation>
    </message>
    <message>
        <source>Relay</source>
        <translation>中继</translation>
    </message>
</context>
<context>
    <name>DiagnosisToolDialog</name>
    <message>
        <source>Diagnosis Tool</source>
        <translation>诊断工具</translation>
    </message>
    <message>
        <source>This tool helps diagnosing connectivity issues.</source>
        <translation>此工具可帮助诊断网络连接问题。</translation>
    </message>
    <message>
        <source>Basic State</source>
        <translation>基本状态</translation>
    </message>
    <message>
        <source>Cloud State</source>
        <translation>云端状态</translation>
    </message>
    <message>
        <source>Try Again</source>
        <translation>重试</translation>
    </message>
    <message>
        <source>Command console</source>
        <translation>命令控制台</translation>
    </message>
    <message>
        <source>Open Log Dir</source>
        <translation>打开日志目录</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Test Name</source>
        <translation>检测项</translation>
    </message>
    <message>
        <source>Test Info</source>
        <translation>检测信息</translation>
    </message>
    <message>
        <source>Details</source>
        <translation>详情</translation>
    </message>
    <message>
        <source>Files &amp; Folders</source>
        <translation>文件和文件夹</translation>
    </message>
    <message>
        <source>vNIC Driver</source>
        <translation>虚拟网卡驱动</translation>
    </message>
    <message>
        <source>Firewall</source>
        <translation>防火墙</translation>
    </message>
    <message>
        <source>Cloud Server</source>
        <translation>云服务器</translation>
    </message>
    <message>
        <source>Routing table</source>
        <translation>路由表</translation>
    </message>
    <message>
        <source>SUCCESS</source>
        <translation>成功</translation>
    </message>
    <message>
        <source>FAIL</source>
        <translation>失败</translation>
    </message>
    <message>
        <source>Checking ...</source>
        <translation>正在检查 ...</translation>
    </message>
    <message>
        <source>Tap driver installation failed, please reinstall Zelqnet!</source>
        <translation>TAP 驱动安装失败，请重新安装 Zelqnet！</translation>
    </message>
    <message>
        <source>open port: %1</source>
        <translation>开放端口：%1</translation>
    </message>
    <message>
        <source>The local port 50069 is occupied!</source>
        <translation>本地端口 50069 已被占用！</translation>
    </message>
    <message>
        <source>The routing table is lost and has been repaired!</source>
        <translation>路由表丢失，已修复！</translation>
    </message>
    <message>
        <source>The routing table is lost and could not be repaired!</source>
        <translation>路由表丢失，无法修复！</translation>
    </message>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Role</source>
        <translation>角色</translation>
    </message>
    <message>
        <source>Area</source>
        <translation>区域</translation>
    </message>
    <message>
        <source>Latency(ms)</source>
        <translation>延迟(毫秒)</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Version</source>
        <translation>版本</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>online</source>
        <translation>在线</translation>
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
        <translation>窗体</translation>
    </message>
    <message>
        <source>Received</source>
        <translation>接收</translation>
    </message>
    <message>
        <source>Sent</source>
        <translation>发送</translation>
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
        <translation>窗体</translation>
    </message>
    <message>
        <source>Members:0</source>
        <translation>成员：0</translation>
    </message>
    <message>
        <source>%1 online, %2 offline</source>
        <translation>%1 在线，%2 离线</translation>
    </message>
    <message>
        <source>Members:%1</source>
        <translation>成员：%1</translation>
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
        <translation>对话框</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Invite Friends</source>
        <translation>邀请好友</translation>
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
    <message>
        <source> Username</source>
        <translation> 用户名</translation>
    </message>
    <message>
        <source>Alias</source>
        <translation>别名</translation>
    </message>
    <message>
        <source>Number of devices</source>
        <translation>设备数量</translation>
    </message>
    <message>
        <source>Join Date</source>
        <translation>加入日期</translation>
    </message>
    <message>
        <source>Gateway</source>
        <translation>网关</translation>
    </message>
    <message>
        <source>Ping</source>
        <translation>Ping</translation>
    </message>
    <message>
        <source>Trace Route</source>
        <translation>路由追踪</translation>
    </message>
    <message>
        <source>Copy Virtual IP</source>
        <translation>复制虚拟 IP</translation>
    </message>
    <message>
        <source>Copy Name</source>
        <translation>复制名称</translation>
    </message>
    <message>
        <source>vIP</source>
        <translation>虚拟 IP</translation>
    </message>
    <message>
        <source>User</source>
        <translation>用户</translation>
    </message>
    <message>
        <source>Device ID</source>
        <translation>设备 ID</translation>
    </message>
    <message>
        <source>Latency(ms)</source>
        <translation>延迟(毫秒)</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>状态</translation>
    </message>
    <message>
        <source>Email cannot be empty!</source>
        <translation>邮箱不能为空！</translation>
    </message>
    <message>
        <source>Password cannot be empty!</source>
        <translation>密码不能为空！</translation>
    </message>
    <message>
        <source>Zleqnet</source>
        <translation>Zleqnet</translation>
    </message>
    <message>
        <source>Network error, please check your internet!</source>
        <translation>网络错误，请检查您的网络连接！</translation>
    </message>
    <message>
        <source>Starting network engine, syncing data...</source>
        <translation>正在启动网络引擎，同步数据...</translation>
    </message>
    <message>
        <source>The network engine was not started: the helper refused the engine configuration in your configuration folder.

%1

Remove or correct what is named above, then connect again.</source>
        <translation>网络引擎未启动：助手程序拒绝了您配置文件夹中的引擎配置。

%1

请删除或更正上面所指的内容，然后重新连接。</translation>
    </message>
    <message>
        <source>The device[%1] is bound to another user[%2], please use [%2] to log in to &lt;style&gt; a {text-decoration:underline}&lt;/style&gt;&lt;a style=&apos;color: #8829c1;&apos; href=&apos;https://%3/#/login&apos;&gt;unbind&lt;/a&gt;!</source>
        <translation>设备[%1]已绑定到其他用户[%2]，请使用[%2]登录&lt;style&gt; a {text-decoration:underline}&lt;/style&gt;&lt;a style=&apos;color: #8829c1;&apos; href=&apos;https://%3/#/login&apos;&gt;解除绑定&lt;/a&gt;！</translation>
    </message>
    <message>
        <source>The username or password is wrong, please check carefully!</source>
        <translation>用户名或密码错误，请仔细检查！</translation>
    </message>
    <message>
        <source>Login failed, please try again!</source>
        <translation>登录失败，请重试！</translation>
    </message>
    <message>
        <source>Loading cloud data, please wait...</source>
        <translation>正在加载云端数据，请稍候...</translation>
    </message>
    <message>
        <source>Signing out, please wait...</source>
        <translation>正在注销，请稍候...</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Are you sure you want to exit Zelqnet?</source>
        <translation>确定要退出 Zelqnet 吗？</translation>
    </message>
    <message>
        <source>Exiting Zelqnet ...</source>
        <translation>正在退出 Zelqnet ...</translation>
    </message>
</context>
<context>
    <name>PreferencesDialog</name>
    <message>
        <source>Preferences</source>
        <translation>偏好设置</translation>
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
        <translation>Zelq 应用需要创建虚拟网络。</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>%1 B</source>
        <translation>%1 B</translation>
    </message>
    <message>
        <source>%1 KB</source>
        <translation>%1 KB</translation>
    </message>
    <message>
        <source>%1 MB</source>
        <translation>%1 MB</translation>
    </message>
    <message>
        <source>%1 GB</source>
        <translation>%1 GB</translation>
    </message>
    <message>
        <source>%1 d</source>
        <translation>%1 天</translation>
    </message>
    <message>
        <source>%1 h</source>
        <translation>%1 小时</translation>
    </message>
    <message>
        <source>%1 m</source>
        <translation>%1 分</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
</context>
<context>
    <name>QPlatformTheme</name>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>RecentlyLoginDialog</name>
    <message>
        <source>Recently Login</source>
        <translation>最近登录</translation>
    </message>
    <message>
        <source>%1 recently remotely connected clients</source>
        <translation>最近有 %1 个客户端远程连接</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
</context>
<context>
    <name>RecentlyLoginItem</name>
    <message>
        <source>Frame</source>
        <translation>框架</translation>
    </message>
    <message>
        <source>TextLabel</source>
        <translation>文本标签</translation>
    </message>
</context>
<context>
    <name>ResetIpDialog</name>
    <message>
        <source>Modify my virtual IP</source>
        <translation>修改我的虚拟 IP</translation>
    </message>
    <message>
        <source>After modifying your virtual ip, the connection will be disconnected briefly.</source>
        <translation>修改虚拟 IP 后，连接将短暂断开。</translation>
    </message>
    <message>
        <source>Mac:</source>
        <translation>MAC：</translation>
    </message>
    <message>
        <source>Virtul IP:</source>
        <translation>虚拟 IP：</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Invalid virtual IP!</source>
        <translation>虚拟 IP 无效！</translation>
    </message>
    <message>
        <source>Failed to modify virtual IP!</source>
        <translation>修改虚拟 IP 失败！</translation>
    </message>
    <message>
        <source>Virtual IP modified successfully!</source>
        <translation>虚拟 IP 修改成功！</translation>
    </message>
    <message>
        <source>This virtual IP is already used by other devices, please use another IP address!</source>
        <translation>该虚拟 IP 已被其他设备使用，请使用其他 IP 地址！</translation>
    </message>
</context>
<context>
    <name>SetDeviceNameDialog</name>
    <message>
        <source>Set Device Name</source>
        <translation>设置设备名称</translation>
    </message>
    <message>
        <source>Set my device name</source>
        <translation>设置我的设备名称</translation>
    </message>
    <message>
        <source>Device Name:</source>
        <translation>设备名称：</translation>
    </message>
    <message>
        <source>(The name can only be letters, numbers and _)</source>
        <translation>（名称只能包含字母、数字和 _）</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Setting failed, please try again!</source>
        <translation>设置失败，请重试！</translation>
    </message>
    <message>
        <source>The device name already exists, please change to another name.</source>
        <translation>该设备名称已存在，请更换其他名称。</translation>
    </message>
</context>
<context>
    <name>SubnetDetailsDialog</name>
    <message>
        <source>Subnet Details</source>
        <translation>子网详情</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>ToplogyGraphDialog</name>
    <message>
        <source>网络拓扑图</source>
        <translation>网络拓扑图</translation>
    </message>
    <message>
        <source>Number of devices: %1</source>
        <translation>设备数量：%1</translation>
    </message>
    <message>
        <source>Refresh</source>
        <translation>刷新</translation>
    </message>
</context>
<context>
    <name>TopologyEdge</name>
    <message>
        <source>%1 ms</source>
        <translation>%1 毫秒</translation>
    </message>
</context>
<context>
    <name>UpdateDialog</name>
    <message>
        <source>Check for Updates</source>
        <translation>检查更新</translation>
    </message>
    <message>
        <source>Checking ...</source>
        <translation>正在检查 ...</translation>
    </message>
    <message>
        <source>Current Version:</source>
        <translation>当前版本：</translation>
    </message>
    <message>
        <source>Released Version:</source>
        <translation>最新版本：</translation>
    </message>
    <message>
        <source>Release Note:</source>
        <translation>更新说明：</translation>
    </message>
    <message>
        <source>File Size：</source>
        <translation>文件大小：</translation>
    </message>
    <message>
        <source>N/A</source>
        <translation>无</translation>
    </message>
    <message>
        <source>Download Speed:</source>
        <translation>下载速度：</translation>
    </message>
    <message>
        <source>Update</source>
        <translation>更新</translation>
    </message>
    <message>
        <source>Install</source>
        <translation>安装</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>You already have the latest version.</source>
        <translation>当前已是最新版本。</translation>
    </message>
    <message>
        <source>Download failed, try again later!</source>
        <translation>下载失败，请稍后重试！</translation>
    </message>
    <message>
        <source>Download finished!</source>
        <translation>下载完成！</translation>
    </message>
    <message>
        <source>Refused: not signed by its publisher. Keep this version.</source>
        <translation>已拒绝：该安装包没有其发布者的签名，请继续使用当前版本。</translation>
    </message>
    <message>
        <source>Refused: not offered over HTTPS. Keep this version.</source>
        <translation>已拒绝：该安装包未通过 HTTPS 提供，请继续使用当前版本。</translation>
    </message>
    <message>
        <source>The engine update %1 was refused; the installed engine is kept.</source>
        <translation>引擎更新 %1 被拒绝，已保留当前安装的引擎。</translation>
    </message>
    <message>
        <source>The engine update %1 failed; the installed engine is kept.</source>
        <translation>引擎更新 %1 失败，已保留当前安装的引擎。</translation>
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
