#pragma once

#include <QString>

#include <exception>

namespace tarvio {

// How a failure of our own code (neither the backend's nor the machine's) reads: the pages that
// append it to their words mark it as such, the holders that log it show its words alone.
enum class OtherErrorWords {
    Prefixed, // "Exception: " and what our code said
    Plain,
};

// The text the program shows or logs for a failure: the backend's message ("Documento
// inesistente", its code only when it has none), the Italian words of a position or file
// failure, else what our code said as `other` asks.
QString userMessage(const std::exception &error, OtherErrorWords other = OtherErrorWords::Prefixed);

// What an action of a page's state tells the user: whether it succeeded and the words to show
// (none: nothing to say). The one contract between pages and their states: services throw,
// states catch and return an Outcome (the failure's words built with userMessage), pages show it.
struct Outcome {
    bool succeeded = false;
    QString message;
};

} // namespace tarvio
