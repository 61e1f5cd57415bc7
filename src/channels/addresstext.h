#pragma once

#include "channels/channeltypes.h"
#include "platform/result.h"

#include <QString>
#include <QStringList>

// The clock addresses typed into the address box, separated by ";":
// - every space character is removed first;
// - an empty text gives no items; otherwise n semicolons give n + 1 items, empty ones included;
// - control characters (1 to 31) also end an item; they are dropped and make no empty item
//   of their own;
// - an item that begins with a double quote runs to the closing double quote ("" inside stands
//   for one quote; ";" and control characters inside belong to the item); without a closing
//   quote it runs to the end of the text.
// The items are not checked as addresses.
QStringList ParseAddressText(const QString& text);

// Puts the items into the list: count and slots 0..count-1; the later slots keep what they
// held. More than TargetList::kCapacity items are refused and leave the list unchanged.
bool StoreTargets(const QStringList& items, TargetList& targets);

// The address part of the UDP server's success message: two spaces before each item.
QString TargetListText(const QStringList& items);

// The clock port as the UDP sends read it: a whole number of the operator's number rule,
// 0 to 65535. A text that is no number gives the window's standard invalid-number error.
Result<quint16> ParseClockPort(const QString& text);
