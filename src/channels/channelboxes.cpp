#include "channels/channelboxes.h"

void ChannelBoxes::inform(const QString& text)
{
    m_tellState(); // the window shows the step as far as it went while the box is open
    m_to.information(text);
}

void ChannelBoxes::warn(const QString& text)
{
    m_tellState();
    m_to.error(text);
}

void ChannelBoxes::show(const OpenFailure& failure)
{
    if (failure.text.isEmpty())
        return;
    if (failure.box == OpenFailure::Box::Error)
        warn(failure.text);
    else
        inform(failure.text);
}
