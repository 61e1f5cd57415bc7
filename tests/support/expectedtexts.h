#pragma once

// The texts the operator reads, as the tests expect them, written out here once: a message the
// program changes is one edit in its subsystem's texts in src and one edit here. Literal on
// purpose: a test that took the program's own constant would pass whatever the text became.
#include <QString>

namespace ExpectedText {

// ---- the schedule and its data file

// (end of the schedule's texts)



// ---- the countdown and the clock frame

// (end of the countdown's texts)



// ---- the output channels

// (end of the channels' texts)



// ---- the calibration

// (end of the calibration's texts)



// ---- the module window

// (end of the module window's texts)



// ---- the standby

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
inline const QString kNetworkOpenCaption = QStringLiteral("打开协议端口");
inline const QString kSerialOpenCaption = QStringLiteral("打开端口");
inline const QString kAddCaption = QStringLiteral("添加");
inline const QString kCalibrateNowCaption = QStringLiteral("立即校时");
inline const QString kBegunCountCaption = QStringLiteral("发送数据：");
// The schedule grid's header.
inline const QString kStartHeader = QStringLiteral("开播时间");
inline const QString kDurationHeader = QStringLiteral("时长");
inline const QString kEndHeader = QStringLiteral("结束时间");

// (end of the captions)

} // namespace ExpectedText
