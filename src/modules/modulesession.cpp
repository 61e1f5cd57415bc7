#include "modules/modulesession.h"

#include "platform/intervaltimer.h"
#include "platform/logcategories.h"
#include "platform/prompter.h"

namespace {

// The status line: nothing yet, an operation under way, how it ended.
const QString kBlankStatus = QStringLiteral(" ");
const QString kSearchingStatus = QStringLiteral("正在检索......");
const QString kWritingStatus = QStringLiteral("正在进行配置下发........");
const QString kResettingStatus = QStringLiteral("正在进行初始化........");
const QString kSearchDonePrefix = QStringLiteral("检索完成，共检测设备"); // then the count
const QString kSearchDoneSuffix = QStringLiteral("个。");
const QString kSearchTimedOutStatus = QStringLiteral("超时，搜索设备失败");
const QString kWriteTimedOutStatus = QStringLiteral("修改设备配置失败，请检查设备及网络。");
const QString kResetTimedOutStatus = QStringLiteral("恢复出厂设置失败，请检查设备及网络。");
const QString kSendFailedStatus = QStringLiteral("发送失败，请检查网络："); // then the system's text
// Both a log line and the status line.
const QString kWriteDone = QStringLiteral("修改配置成功！");
const QString kResetDone = QStringLiteral("初始化成功！");

// The boxes.
const QString kConfirmWrite = QStringLiteral("警告:配置参数设置请谨慎!是否继续？");
const QString kConfirmReset = QStringLiteral("警告:恢复出厂设置请谨慎!是否继续？");
const QString kNoModuleSelected = QStringLiteral("未选中设备！");

// The log's lines.
const QString kSendFailedLine = QStringLiteral("发送失败：");    // then the system's text
const QString kSearchReplyLine = QStringLiteral("搜索设备成功"); // then the count
const QString kNameEndPrefix = QStringLiteral("$");              // then the name's last byte in hex
const QString kWriteReplyLine =
    QStringLiteral("接受到的是子钟反馈的数值（修改参数反馈信息）");                         // then the module
const QString kResetReplyLine = QStringLiteral("接受到的是子钟反馈的数值（恢复出厂设置）"); // then the module
const QString kWriteStoppedLine = QStringLiteral("先听了循环下发");
const QString kResetStoppedLine = QStringLiteral("先停了循环下发");
const QString kSearchTimedOutLine = QStringLiteral("超时搜索设备失败");
const QString kWriteTimedOutLine = QStringLiteral("超时修改设备设置失败");
const QString kResetTimedOutLine = QStringLiteral("超时恢复设备出厂设置失败");

} // namespace

ModuleSession::ModuleSession(Prompter& prompter, TimerFactory& timers, const ModuleSocketConfig& socket,
                             QObject* parent)
    : QObject(parent), m_prompter(prompter), m_socket(new ModuleSocket(socket, this))
{
    m_timer = timers.create(Qt::CoarseTimer, this);
    m_timer->setInterval(kTickMs);
    m_timer->stop();
    connect(m_timer, &IntervalTimer::timeout, this, &ModuleSession::onTick);
    connect(m_socket, &ModuleSocket::datagramReceived, this, &ModuleSession::handleDatagram);
    // Nothing can be connected to this object yet, so the signals emitted here reach no one; a
    // window has to read the starting state through the getters.
    resetToStart();
}

ModuleSession::~ModuleSession() = default;

void ModuleSession::resetToStart()
{
    m_table.clear();
    m_request = ModulePacket();
    m_operation = ModuleOperation::Idle;
    m_tickCount = 0;
    m_selectedModule = 0;
    resizeList(kStartRows);
    setStatus(kBlankStatus);
}

void ModuleSession::log(const QString& line)
{
    qCInfo(lcModules).noquote() << "module list:" << line;
    m_log.append(line);
    // Each call adds one line, so dropping one is enough to hold the limit.
    if (m_log.size() > kLogLines)
        m_log.removeFirst();
    emit logged(line);
}

void ModuleSession::setStatus(const QString& text)
{
    // The blank status is a single space: it is stored and signalled like any other, but leaves no
    // log line.
    if (!text.trimmed().isEmpty())
        qCInfo(lcModules).noquote() << "status:" << text;
    m_status = text;
    emit statusChanged(text);
}

void ModuleSession::resizeList(int rows)
{
    m_rows.resize(rows);
    emit listResized(rows);
}

void ModuleSession::fillListRow(int n)
{
    // A row the list does not have is not filled.
    if (!ModuleRecordTable::isRecordNumber(n) || n > listRowCount())
        return;
    // Rows and records are numbered from 1, while m_rows is indexed from 0.
    m_rows[n - 1] = ListRowOf(m_table.record(n));
    emit listRowChanged(n);
}

void ModuleSession::showRecord(int n)
{
    if (!ModuleRecordTable::isRecordNumber(n))
        return;
    emit recordShown(RecordTextsOf(m_table.record(n)));
}

bool ModuleSession::openSocket()
{
    if (const Result<> opened = m_socket->open(); !opened) {
        m_prompter.error(opened.error());
        return false;
    }
    return true;
}

bool ModuleSession::sendRequest()
{
    // Used for the first send and for each repeat. A false result tells onTick that the operation
    // is already over, so that it neither counts the tick nor reports a timeout on top of the send
    // failure.
    const Result<> sent = m_socket->send(m_request.toByteArray());
    if (sent)
        return true;
    // Without the request on the wire there is nothing to wait for: the operation ends here.
    stopOperation();
    log(kSendFailedLine + sent.error());
    setStatus(kSendFailedStatus + sent.error());
    return false;
}

void ModuleSession::startOperation(ModuleOperation op, const QString& status)
{
    // All of this must be in place before the send. A failed send stops the timer, returns the
    // operation to Idle and puts its own text on the status line; setting any of these afterwards
    // would undo that and leave a dead operation ticking.
    m_operation = op;
    m_tickCount = 0;
    setStatus(status);
    m_timer->start();
    sendRequest();
}

void ModuleSession::stopOperation()
{
    // The request and the tick count are left alone, so both can still be read after the end.
    m_timer->stop();
    m_operation = ModuleOperation::Idle;
}

void ModuleSession::search()
{
    // The table is emptied even if the socket then cannot be opened. The list rows stay as they
    // are until a reply rebuilds them.
    m_table.clear();
    if (!openSocket())
        return;
    m_request = BuildSearchRequest();
    startOperation(ModuleOperation::Searching, kSearchingStatus);
}

void ModuleSession::handleDatagram(const QByteArray& datagram)
{
    // A reply that arrives after its operation has ended is dropped here, so it cannot change a
    // record or the status.
    if (m_operation == ModuleOperation::Idle)
        return;
    const ModulePacket reply = ModulePacket::fromDatagram(datagram);
    if (m_operation == ModuleOperation::Searching) {
        // The search goes out again on each tick, so one module may well answer several times;
        // only its first answer gets past this check.
        if (reply.command() == ModuleCommand::SearchReply) {
            // A module already listed, or one past the 255 the table holds, changes nothing.
            if (m_table.addSearchReply(datagram) != ModuleRecordTable::AddResult::Added)
                return;
        }
        // Any other datagram during a search rebuilds the list and logs it again.
        resizeList(moduleCount());
        // Each module gets three log lines: the 55 shown name bytes in hex, the decoded name, and
        // the last of those bytes, which reads "$00" when the name ends before it.
        for (int n = 1; n <= moduleCount(); ++n) {
            fillListRow(n);
            const QByteArray name = m_table.record(n).shownNameBytes();
            log(QString::fromLatin1(name.toHex().toUpper()));
            log(m_table.record(n).shownName());
            log(kNameEndPrefix + QString::fromLatin1(name.right(1).toHex().toUpper()));
        }
        log(kSearchReplyLine + QString::number(moduleCount()));
        return;
    }
    replyWhileWriting(reply, datagram);
}

void ModuleSession::replyWhileWriting(const ModulePacket& reply, const QByteArray& datagram)
{
    const bool writing = m_operation == ModuleOperation::Writing;
    if (reply.command() != (writing ? ModuleCommand::WriteReply : ModuleCommand::ResetReply))
        return;
    log((writing ? kWriteReplyLine : kResetReplyLine) + QString::number(m_selectedModule));
    if (!ModuleRecordTable::isRecordNumber(m_selectedModule))
        return;
    ModulePacket& record = m_table.record(m_selectedModule);
    if (reply.moduleAddress() != record.moduleAddress())
        return;
    stopOperation();
    log(writing ? kWriteStoppedLine : kResetStoppedLine);
    // The module's answer is its record now, and what the list and the entries show.
    record.overlay(datagram);
    fillListRow(m_selectedModule);
    showRecord(m_selectedModule);
    const QString done = writing ? kWriteDone : kResetDone;
    log(done);
    setStatus(done);
}

void ModuleSession::onTick()
{
    if (!sendRequest())
        return;
    ++m_tickCount;
    if (m_tickCount <= kLastTick)
        return;
    const ModuleOperation ended = m_operation;
    stopOperation();
    switch (ended) {
    case ModuleOperation::Searching:
        if (moduleCount() == 0) {
            log(kSearchTimedOutLine);
            setStatus(kSearchTimedOutStatus);
        } else {
            setStatus(kSearchDonePrefix + QString::number(moduleCount()) + kSearchDoneSuffix);
            m_selectedModule = 1;
            showRecord(1);
        }
        break;
    case ModuleOperation::Writing:
        log(kWriteTimedOutLine);
        setStatus(kWriteTimedOutStatus);
        break;
    case ModuleOperation::Resetting:
        log(kResetTimedOutLine);
        setStatus(kResetTimedOutStatus);
        break;
    case ModuleOperation::Idle:
        break;
    }
}

void ModuleSession::selectModule(int n)
{
    m_selectedModule = n;
    showRecord(n);
}

void ModuleSession::protocolEdited(const QString& text)
{
    // A text the rule gives no answer for leaves the destination entries in their last state.
    const auto used = DestinationEntriesUsed(text);
    if (!used)
        return;
    // Said every time the rule applies, not only on a change of state.
    m_destinationEntriesUsed = *used;
    emit destinationEntriesEnabled(*used);
}

void ModuleSession::writeParameters(const std::function<ModuleEntries()>& readEntries)
{
    if (!m_prompter.confirm(kConfirmWrite))
        return;
    // Zero means no module is selected. The test follows the question because a search that ends
    // while the box is open selects module 1.
    if (m_selectedModule == 0) {
        m_prompter.message(kNoModuleSelected);
        return;
    }
    const Result<ModuleParameters> read = ReadModuleEntries(readEntries());
    if (!read) {
        m_prompter.message(read.error());
        return;
    }
    if (!openSocket())
        return;
    // The frame is built once, from the record as it is now; the repeats send these same bytes
    // even if the entries are edited meanwhile.
    m_request = BuildWriteRequest(m_table.record(m_selectedModule), *read);
    startOperation(ModuleOperation::Writing, kWritingStatus);
}

void ModuleSession::factoryReset()
{
    if (!m_prompter.confirm(kConfirmReset))
        return;
    if (m_selectedModule == 0) {
        m_prompter.message(kNoModuleSelected);
        return;
    }
    if (!openSocket())
        return;
    // Only the address is taken from the record; the name and network fields of this frame stay
    // 00.
    m_request = BuildFactoryResetRequest(m_table.record(m_selectedModule).moduleAddress());
    startOperation(ModuleOperation::Resetting, kResettingStatus);
}
