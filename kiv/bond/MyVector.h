#pragma once
// Growable array of the chunk tree. Holds pointers without owning them:
// CBondChunk deletes what it stores here.

#include <cstddef>
#include <vector>

template <class T>
class my_vector
{
public:
    int GetCount() const { return (int)m_items.size(); }
    // No range check: callers stay within 0 .. GetCount() - 1.
    T GetAt(int index) const { return m_items[(std::size_t)index]; }
    void Add(T item)
    {
        if (m_items.size() == m_items.capacity())
            m_items.reserve(m_items.empty() ? 4 : m_items.size() * 2);
        m_items.push_back(item);
    }
    void RemoveAll() { m_items.clear(); }

private:
    std::vector<T> m_items;
};
