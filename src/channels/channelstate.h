#pragma once

#include "channels/channeltypes.h"

#include <QString>

// What the channel controls of the window show: which channel is open and chosen for the
// frames, the captions of the two buttons, the lamps, and which entries may be changed.
struct ChannelState {
    OutputChannelCode outputChannel = OutputChannelCode::None;
    bool networkOpen = false;
    bool serialOpen = false;
    bool networkLampOn = false;
    bool serialLampOn = false;
    bool addressEntryEnabled = true;   // the address and port boxes
    bool protocolEntryEnabled = false; // off until the first close
    bool networkGroupEnabled = true;   // off while the serial channel is open
    bool serialGroupEnabled = true;    // off while the network channel is open

    QString networkButtonCaption() const;
    QString serialButtonCaption() const;
    // The network channel marked open: its lamp on, its entries and the serial group off.
    void markNetworkOpen();
    // The serial channel closed: its lamp off, the network group on again.
    void markSerialClosed();
    bool operator==(const ChannelState&) const = default;
};
