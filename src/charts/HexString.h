#pragma once

#include <QByteArray>
#include <QString>

class IUserPrompts;

// The request notation of the catalogue and the charts: groups introduced by "#", "#$21" is
// hexadecimal, "#1" decimal, so "#$21#1" is 0x21 0x01. A group that cannot be read stops the
// parse with the plain box "Exception in HexString" (when prompts is not null) and the bytes of the
// groups before it are returned.
QByteArray HexString(const QString& text, IUserPrompts* prompts);
