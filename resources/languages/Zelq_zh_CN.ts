<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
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
