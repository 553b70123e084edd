#pragma once

namespace tarvio {

// How long the network connector waits before it takes the server for gone, and how it tries
// again. Tests shorten them.
struct ConnectionTimeouts {
    // A call that hears nothing at all from the server for this long (neither its answer nor any
    // other message nor a pong) fails with Unavailable, and so does every other waiting call: the
    // connection is taken for lost. A server still working on a long call answers pings, so that
    // call goes on.
    int answerMs = 5000;
    // Opening a connection, TLS and upgrade included.
    int connectMs = 5000;
    // Waits between attempts, each twice the last (with some spread, so that the programs of a
    // restarted server do not all come back at once).
    int firstRetryMs = 500;
    int maxRetryMs = 10000;
    // A connection that answers no ping within this time is taken for lost, even with no call
    // waiting.
    int heartbeatMs = 20000;
};

} // namespace tarvio
