#pragma once

// The data layer belongs to one thread: the application's (the GUI thread), or, where no
// application object exists yet, the thread that first used the layer. Nothing in it is
// locked (the engine's use count, the query's step counter, the connection opened without
// the engine's own mutex), so a call from any other thread is a fault in the caller, and
// the layer asserts against it where shared state changes.
bool onDataLayerThread();
