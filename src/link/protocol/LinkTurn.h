#pragma once

#include <utility>

class KwpTransport;

// The link's turn, held by whoever runs exchanges: a page's poll, a command of the user's,
// connecting. Only one holds it at a time; letting go of it hands it to the next in line.
// An empty turn (the program is closing) lets its holder do nothing.
class LinkTurn {
public:
    LinkTurn() = default;
    explicit LinkTurn(KwpTransport* link) : link_(link) {}
    LinkTurn(LinkTurn&& other) noexcept : link_(std::exchange(other.link_, nullptr)) {}
    LinkTurn& operator=(LinkTurn&& other) noexcept {
        if (this != &other) {
            Release();
            link_ = std::exchange(other.link_, nullptr);
        }
        return *this;
    }
    LinkTurn(const LinkTurn&) = delete;
    LinkTurn& operator=(const LinkTurn&) = delete;
    ~LinkTurn() { Release(); }

    explicit operator bool() const { return link_ != nullptr; }
    void Release();

private:
    KwpTransport* link_ = nullptr;
};
