#pragma once

#include "standby/standbychannel.h"

class ChannelController;

// The standby's channel in the program: the channel the operator last opened here, opened as
// --open-channel opens it (no box on success, a TCP clock connected in the background, a failure
// told once and tried again every 5 s by the controller) and closed without a box and without
// the remote shutdown, which also ends such a retry.
class ControllerStandbyChannel final : public StandbyChannel {
public:
    explicit ControllerStandbyChannel(ChannelController& channels) : m_channels(channels) {}
    Result<> open() override;
    void close() override;

private:
    ChannelController& m_channels;
};
