#pragma once

// An on/off setting that a component stores and acts on once it has finished loading.
// While a window applies its components' settings, the other components a switch needs
// (the connection a query runs on, say) may not be set up yet; so until Loaded() a switch
// is only noted, and afterwards setting it acts at once.
//
// In a public header only because the components hold one by value; it is no setting of
// theirs and nothing outside src/data needs it.
class StoredSwitch
{
public:
    // Whether the caller should act on the value now.
    bool set(bool value)
    {
        if (!m_loading)
            return true;
        m_stored = value;
        return false;
    }

    // Ends loading; whether the stored value asks the component to switch on.
    bool loaded()
    {
        m_loading = false;
        return m_stored;
    }

private:
    bool m_loading = true;
    bool m_stored = false;
};
