#pragma once
// Keeps the bot's records in the store. A mutating call of Bot holds a Persisting for as long as
// it holds the bot's lock: when the call returns normally, what it changed is written in one
// transaction before the lock is let go.
#include "bot/bot.hpp"

#include <exception>

namespace selmora::demo::bot {

class Persisting {
  public:
    explicit Persisting(Bot& bot) : m_bot(bot), m_exceptions(std::uncaught_exceptions()) {}
    Persisting(const Persisting&) = delete;
    Persisting& operator=(const Persisting&) = delete;
    // Throws when the write fails: the call then fails instead of answering what is not on disk.
    ~Persisting() noexcept(false) {
        if (std::uncaught_exceptions() == m_exceptions)
            m_bot.persist();
    }

  private:
    Bot& m_bot;
    int m_exceptions;
};

} // namespace selmora::demo::bot
