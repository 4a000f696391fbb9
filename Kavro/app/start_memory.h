#pragma once
// The heap's habits while the application starts. A start under a software GL driver allocates and
// first touches about 100 MB of heap on the main thread (the driver's contexts and compiled
// programs, the toolkit's renderer, the first frames), and each first touch of a 4 KiB page is a
// page fault: with the libraries' own, some 22,000 on the thread the start waits for, dear ones on
// a virtual machine. During the start the heap grows in one large step that the kernel may back
// with 2 MiB pages, which takes about a fifth off the time to the first prompt there. The price is
// memory: a large page is resident whole, also the parts of it that were allocated and never
// touched, so the process keeps about 35 MB more. Once the window has shown its first frames the
// heap goes back to the allocator's usual habits, gives back what is free, and gets no large pages
// after that.

namespace kavro {

// Called first thing in main, before any thread starts.
void beginStartMemory();
// Called once the start's work is done; later calls do nothing.
void endStartMemory();

}  // namespace kavro
