#pragma once

#include "async/TaskFwd.h"

#include <QString>

class KelvoApp;
class QCommandLineParser;

// What the command line asks of the program at start-up.
struct StartOptions {
    bool demo = false;     // connect to the built-in emulated controller
    bool russia83 = false; // the demo controller sends the 31-byte record
    bool elm327 = false;   // the demo controller is behind an emulated ELM327
    QString record;        // record the session into this file from the start
    QString replay;        // connect to this recording instead of a controller
    QString analyse;       // open this recording or air-flow log in the workbench

    // The options on a parser, and what a parser found.
    static void AddTo(QCommandLineParser& parser);
    static StartOptions From(const QCommandLineParser& parser);
};

// Runs what the options ask once the main window is up: the port is chosen (a recording to
// replay, read in the background, before the demo controller when both are given), the
// recording starts, so the connection's own exchanges are in it, then the connection is made.
// A file given both to replay and to record is not recorded onto.
Task<void> StartUp(KelvoApp& app, StartOptions options);
