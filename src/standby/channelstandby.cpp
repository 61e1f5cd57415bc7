#include "standby/channelstandby.h"

#include "channels/channelcontroller.h"

std::optional<QString> ControllerStandbyChannel::open()
{
    // A failure is the controller's to tell and to retry.
    m_channels.reopenLastChannel();
    return std::nullopt;
}

void ControllerStandbyChannel::close()
{
    m_channels.closeChannelQuietly();
}
