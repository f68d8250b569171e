#pragma once

// Task without its definition, for headers that Qt's meta-object compiler reads: it cannot
// parse the standard coroutine headers.
template <class T> class Task;
