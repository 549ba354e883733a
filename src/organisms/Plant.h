#pragma once

// The plant side of a diet; no run creates one.
class Plant {
public:
    virtual ~Plant() {}
};
