#include "channels/channelstate.h"

#include "channels/channeltexts.h"

QString ChannelState::networkButtonCaption() const
{
    return networkOpen ? ChannelText::NetworkCloseCaption : ChannelText::NetworkOpenCaption;
}

QString ChannelState::serialButtonCaption() const
{
    return serialOpen ? ChannelText::SerialCloseCaption : ChannelText::SerialOpenCaption;
}

void ChannelState::markNetworkOpen()
{
    networkOpen = true;
    serialGroupEnabled = false;
    addressEntryEnabled = false;
    protocolEntryEnabled = false;
    networkLampOn = true;
}

void ChannelState::markSerialClosed()
{
    networkGroupEnabled = true;
    serialOpen = false;
    serialLampOn = false;
}
