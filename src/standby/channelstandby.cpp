#include "standby/channelstandby.h"

#include "channels/channelcontroller.h"

Result<> ControllerStandbyChannel::open()
{
    // A failure is the controller's to tell and to retry.
    m_channels.reopenLastChannel();
    return Done();
}

void ControllerStandbyChannel::close()
{
    m_channels.closeChannelQuietly();
}
