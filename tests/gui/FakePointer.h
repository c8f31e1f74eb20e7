#pragma once

// A real pointer on the X server, moved and pressed through XTest, so the events come back
// through the window system like a user's. Kept apart from the X headers, whose names clash
// with the editor's.
class FakePointer
{
public:
    FakePointer();
    ~FakePointer();

    // A display with the XTest extension.
    bool available() const;
    void moveTo (int x, int y);
    void button (bool down);
    // Returns once the server has made the events asked for so far.
    void sync();

private:
    void* display = nullptr;
    bool xtest = false;
};
