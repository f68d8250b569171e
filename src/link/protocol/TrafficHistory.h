#pragma once

#include <QString>

// The transmit, receive and error histories the transport appends to on every exchange.
class ITrafficHistory {
public:
    virtual ~ITrafficHistory() = default;
    virtual void AddTransmit(const QString& line) = 0;
    virtual void AddReceive(const QString& line) = 0;
    virtual void AddError(const QString& line) = 0;
};
