#pragma once

#include "channels/addresstext.h"
#include "platform/result.h"

#include <QHostAddress>
#include <QString>

// A host's address, or the operator's text for why it did not resolve.
using AddressOrError = Result<QHostAddress>;

// The port box as the TCP sockets read it: a whole number 0 to 65535, or a TCP service name
// known to the system ("http"). Anything else gives the window's standard invalid-number error.
Result<quint16> ParseTcpPort(const QString& text);
