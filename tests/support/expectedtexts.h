#pragma once

// The texts the operator reads, as the tests expect them, written out here once: a message the
// program changes is one edit in its subsystem's texts in src and one edit here. Literal on
// purpose: a test that took the program's own constant would pass whatever the text became.
#include <QString>

namespace ExpectedText {

// ---- the schedule and its data file

// The boxes of the schedule.
inline const QString kNoSlots = QStringLiteral("还未设置倒计时时段！");
inline const QString kSlotAccepted = QStringLiteral("数据符合要求可以添加！");
inline const QString kSlotOverlaps = QStringLiteral("输入的数据与原数据中的有重合！");
inline const QString kSlotInvalid = QStringLiteral("输入的数据不符合要求！");
inline const QString kSecondAcrossMidnight = QStringLiteral("已经有一组时间跨天的了");
inline const QString kConfirmDeleteSlot = QStringLiteral("确认删除数据！");
inline const QString kConfirmModifySlot = QStringLiteral("确认修改当前数据！");
inline const QString kNoSlotInRow = QStringLiteral("当前行没有数据！");
inline const QString kModifiedSlotGone = QStringLiteral("要修改的时段已不存在，请重新选择！");
inline const QString kScheduleFull = QStringLiteral("已有320组时段，不能再添加！");
// A save that failed: this, then the data file's path.
inline const QString kUnableToWrite = QStringLiteral("Unable to write to ");
// The caption of the add/modify button.
inline const QString kAddCaption = QStringLiteral("添加");
inline const QString kModifyCaption = QStringLiteral("修改");
// The data file that was not read, .arg(path); the truncated one, .arg(the count in the file).
inline const QString kDataFileUnreadable = QStringLiteral("无法读取数据文件：%1");
inline const QString kDataFileNotRegular = QStringLiteral("数据文件不是普通文件，未读入：%1");
inline const QString kDataFileTooLarge = QStringLiteral("数据文件大于4MB，未读入：%1");
inline const QString kDataFileTruncated =
    QStringLiteral("数据文件中记录了%1组时段，超过上限320组，只读入前320组！");
// A time that does not read, .arg(the text as typed).
inline const QString kInvalidTime = QStringLiteral("'%1' is not a valid time");

// (end of the schedule's texts)

// ---- the countdown and the clock frame

// The date line before the first tick (the design's sample date).
inline const QString kDateLineDesignText = QStringLiteral("2024年07月02日 星期二");
// The date line of a tick, .arg(year, month, day, the weekday's character).
inline const QString kDateLine = QStringLiteral("%1年%2月%3日  星期%4 ");

// (end of the countdown's texts)

// ---- the output channels

inline const QString kNetworkOpenCaption = QStringLiteral("打开协议端口");
inline const QString kNetworkCloseCaption = QStringLiteral("关闭协议端口");
inline const QString kSerialOpenCaption = QStringLiteral("打开端口");
inline const QString kSerialCloseCaption = QStringLiteral("关闭端口");
inline const QString kNetworkClosed = QStringLiteral("已关闭协议端口，不再进行传输数据。");
inline const QString kTooManyClocks = QStringLiteral("子钟数量超出范围请检查");
inline const QString kConnected = QStringLiteral("连接成功可以传输了。");
// Followed by the clocks of the list, two spaces before each.
inline const QString kConnectedToList = QStringLiteral("连接成功可以传输了。向以下IP地址发送数据");
inline const QString kConnectFailed = QStringLiteral("连接失败。。。。");
// Followed by the system's reason.
inline const QString kTcpServerFailed = QStringLiteral("TCP服务端口打开失败，协议端口未打开：");
inline const QString kNoSerialPortChosen = QStringLiteral("选择相应的端口。");
inline const QString kSerialPortRefused = QStringLiteral("串口不存在或被占用。");
inline const QString kSerialOpened = QStringLiteral("串口打开成功。");
// Followed by the system's reason.
inline const QString kSerialLost = QStringLiteral("串口连接中断，设备恢复后自动重新打开：");
inline const QString kClockConnectionLost = QStringLiteral("与子钟的TCP连接中断，子钟恢复后自动重新连接：");
// .arg(host, reason)
inline const QString kNameNotResolved = QStringLiteral("无法解析地址“%1”：%2");
// .arg(text)
inline const QString kPortOutOfRange = QStringLiteral("端口号“%1”超出范围（0～65535）。");

// (end of the channels' texts)

// ---- the calibration

inline const QString kCalibrationTimedOut = QStringLiteral("校时超时，请检查网络和服务器地址");
inline const QString kAskLargeCorrection = QStringLiteral("时间误差非常大，请核对时间，是否同步系统时间？");
inline const QString kAutomaticOnMessage = QStringLiteral("系统已打开自动校时");
// The switch's caption: what pressing it would do.
inline const QString kSwitchAutomaticOn = QStringLiteral("开启自动校时");
inline const QString kSwitchAutomaticOff = QStringLiteral("关闭自动校时");
// Before the text of an error of the exchange.
inline const QString kCalibrationErrorPrefix = QStringLiteral("错误：");
// The clock refused to be set; the system's text follows in "（…）".
inline const QString kClockNotSetNoRight = QStringLiteral("校时失败：没有修改系统时间的权限");
inline const QString kClockNotSetOther = QStringLiteral("校时失败：无法修改系统时间");
// The result of a calibration, .arg(our time before, the server's time, the error in ms): the
// box, and the log line.
inline const QString kNoSyncNeededBox = QStringLiteral("无需同步时间：本机时间%1服务器时间%2时间误差%3");
inline const QString kClockSetBox = QStringLiteral("时间同步成功：本机原时间%1变更后时间%2时间误差%3");
inline const QString kNotSyncedBox = QStringLiteral("未同步时间：本机时间%1服务器时间%2时间误差%3");
inline const QString kNoSyncNeededLine = QStringLiteral("无需同步：本机时间%1，服务器时间%2，误差%3");
inline const QString kClockSetLine = QStringLiteral("同步成功：原时间%1，变更后时间%2，误差%3");

// (end of the calibration's texts)

// ---- the module window

// The status line; the search's is kModulesFoundPrefix, the count, kModulesFoundSuffix.
inline const QString kModuleSearching = QStringLiteral("正在检索......");
inline const QString kModuleWriting = QStringLiteral("正在进行配置下发........");
inline const QString kModuleResetting = QStringLiteral("正在进行初始化........");
inline const QString kModulesFoundPrefix = QStringLiteral("检索完成，共检测设备");
inline const QString kModulesFoundSuffix = QStringLiteral("个。");
inline const QString kModuleSearchTimedOut = QStringLiteral("超时，搜索设备失败");
inline const QString kModuleWriteFailed = QStringLiteral("修改设备配置失败，请检查设备及网络。");
inline const QString kModuleResetFailed = QStringLiteral("恢复出厂设置失败，请检查设备及网络。");
inline const QString kModuleSendFailedStatus = QStringLiteral("发送失败，请检查网络：");
// Both a log line and the status line.
inline const QString kModuleWritten = QStringLiteral("修改配置成功！");
inline const QString kModuleReset = QStringLiteral("初始化成功！");
// The boxes.
inline const QString kConfirmModuleWrite = QStringLiteral("警告:配置参数设置请谨慎!是否继续？");
inline const QString kConfirmModuleReset = QStringLiteral("警告:恢复出厂设置请谨慎!是否继续？");
inline const QString kNoModuleSelected = QStringLiteral("未选中设备！");
inline const QString kModuleIpInvalid = QStringLiteral("IP地址输入错误！");
inline const QString kModuleMaskInvalid = QStringLiteral("子网掩码输入错误！");
inline const QString kModuleGatewayInvalid = QStringLiteral("默认网关输入错误！");
inline const QString kModuleNoProtocol = QStringLiteral("未选择协议类型！");
inline const QString kModuleDestinationIpInvalid = QStringLiteral("目的IP地址输入错误！");
inline const QString kModuleDestinationPortInvalid = QStringLiteral("目的端口号输入错误！");
inline const QString kModuleLocalPortInvalid = QStringLiteral("本地端口号输入错误！");
// The log's lines; a search reply's is kModuleSearchReplyLine and the count, a write's or a
// reset's reply line is followed by the module's number.
inline const QString kModuleSearchReplyLine = QStringLiteral("搜索设备成功");
inline const QString kModuleSearchTimedOutLine = QStringLiteral("超时搜索设备失败");
inline const QString kModuleWriteReplyLine = QStringLiteral("接受到的是子钟反馈的数值（修改参数反馈信息）");
inline const QString kModuleResetReplyLine = QStringLiteral("接受到的是子钟反馈的数值（恢复出厂设置）");
inline const QString kModuleWriteStoppedLine = QStringLiteral("先听了循环下发");
inline const QString kModuleResetStoppedLine = QStringLiteral("先停了循环下发");
inline const QString kModuleWriteTimedOutLine = QStringLiteral("超时修改设备设置失败");
inline const QString kModuleResetTimedOutLine = QStringLiteral("超时恢复设备出厂设置失败");
inline const QString kModuleSendFailedLine = QStringLiteral("发送失败：");
// The captions of the module window and its grid's header.
inline const QString kModuleSearchCaption = QStringLiteral("搜索设备");
inline const QString kModuleParametersTitle = QStringLiteral("基础参数");
inline const QString kModuleNameLabel = QStringLiteral("模 块 名：");
inline const QString kModuleIpLabel = QStringLiteral("IP  地址：");
inline const QString kModuleMaskLabel = QStringLiteral("子网掩码：");
inline const QString kModuleGatewayLabel = QStringLiteral("默认网关：");
inline const QString kModuleProtocolLabel = QStringLiteral("协议类型：");
inline const QString kModuleDestinationIpLabel = QStringLiteral("目的IP");
inline const QString kModuleDestinationPortLabel = QStringLiteral("目的端口号：");
inline const QString kModuleLocalPortLabel = QStringLiteral("本地端口号：");
inline const QString kModuleWriteCaption = QStringLiteral("配置模块参数");
inline const QString kModuleResetCaption = QStringLiteral("恢复出厂设置");
inline const QString kModuleLeaveCaption = QStringLiteral("退  出 设 置");
inline const QString kModuleStatusCaption = QStringLiteral("提示：");
inline const QString kModuleSupportText = QStringLiteral("技术支持：请联系设备供应商");
inline const QString kModuleNameHeader = QStringLiteral("模块名");
inline const QString kModuleIpHeader = QStringLiteral("模块IP");
inline const QString kModuleMacHeader = QStringLiteral("模块MAC地址");
inline const QString kConfirmModuleLeave = QStringLiteral("是否退出子钟设置？");

// (end of the module window's texts)

// ---- the standby

// .arg(the primary's address)
inline const QString kStandbyListening = QStringLiteral("备用：监听主机 %1");
inline const QString kStandbyTakenOver = QStringLiteral("备用：已接管");
inline const QString kStandbyStoodDown = QStringLiteral("备用：主机已远程关机");
// After kStandbyListening while the primary's clock is a second or more from ours: seconds apart.
inline const QString kStandbyClocksApart = QStringLiteral("（时间相差 %1 秒）");
// The boxes of a primary whose frames disagree with ours. Each side's values of the second:
// kStandbyFrameValues.arg(start, countdown, duration), or kStandbyNoSlots for a side without.
inline const QString kStandbyFrameValues = QStringLiteral("开播 %1 倒计 %2 时长 %3");
inline const QString kStandbyNoSlots = QStringLiteral("没有时段");
// .arg(the second of the frame, the primary's values, ours)
inline const QString kStandbyScheduleDiffers =
    QStringLiteral("主机 %1 的子钟数据与本机不同：主机 %2；本机 %3。请检查两台电脑的数据文件。");
// .arg(how far apart in s, the primary's second, our clock then)
inline const QString kStandbyClockDiffers =
    QStringLiteral("主机与本机的时间相差 %1 秒：主机 %2，本机 %3。请校准两台电脑的时间。");

// (end of the standby's texts)

// ---- the main window's captions

// The titles of the windows and of the boxes.
inline const QString kMainWindowCaption = QStringLiteral("Tarvolen----V3.0");
inline const QString kModuleWindowCaption = QStringLiteral("zu子钟模块设置");
inline const QString kBoxTitle = QStringLiteral("Tarvolen");
// The group titles and the button captions of the main window as it starts.
inline const QString kDataFileTitle = QStringLiteral("数据文件设置");
inline const QString kCalibrationTitle = QStringLiteral("本机时间NTP校准");
inline const QString kNetworkTitle = QStringLiteral("RJ45传输模式");
inline const QString kSerialTitle = QStringLiteral("485传输模式");
inline const QString kExitCaption = QStringLiteral("退 出 系 统");
inline const QString kModuleWindowButtonCaption = QStringLiteral("子钟设置");
inline const QString kRemoteShutdownCaption = QStringLiteral("远程关机");
inline const QString kCalibrateNowCaption = QStringLiteral("立即校时");
inline const QString kBegunCountCaption = QStringLiteral("发送数据：");
// The schedule grid's header.
inline const QString kStartHeader = QStringLiteral("开播时间");
inline const QString kDurationHeader = QStringLiteral("时长");
inline const QString kEndHeader = QStringLiteral("结束时间");
// The box of the exit button.
inline const QString kConfirmExit = QStringLiteral("是否退出系统？");

// (end of the captions)
// ---- the settings

// A write of the settings that failed; the second names the file, .arg(path).
inline const QString kSettingsNotSaved = QStringLiteral("无法保存设置，原有的设置保持不变。");
inline const QString kSettingsNotSavedTo = QStringLiteral("无法保存设置到%1，原有的设置保持不变。");

// (end of the settings' texts)

} // namespace ExpectedText
