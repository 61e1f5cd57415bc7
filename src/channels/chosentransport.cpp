#include "channels/chosentransport.h"

#include "channels/addresstext.h"
#include "channels/clocktransport.h"

void ChosenTransport::choose(ClockTransport* t, const QString& portText)
{
    if (t != m_chosen) {
        m_sendErrors.end();
        if (t)
            t->setPort(ParseClockPort(portText));
    }
    m_chosen = t;
}

void ChosenTransport::setPortText(const QString& text)
{
    if (m_chosen)
        m_chosen->setPort(ParseClockPort(text));
}

Result<> ChosenTransport::send(const ClockFrameBytes& frame, const QString& serialText)
{
    if (!m_chosen)
        return Done();
    m_lastFrame =
        QByteArray(reinterpret_cast<const char*>(frame.data()), static_cast<qsizetype>(frame.size()));
    m_lastSerialText = serialText;
    Result<> sent = m_chosen->send(m_lastFrame, serialText);
    m_sendErrors.note(sent);
    return sent;
}

void ChosenTransport::resendOn(const ClockTransport* t)
{
    if (t && m_chosen == t && !m_lastFrame.isEmpty())
        m_sendErrors.note(m_chosen->send(m_lastFrame, m_lastSerialText));
}
