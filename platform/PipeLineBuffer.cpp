#include "platform/PipeLineBuffer.h"

#include <algorithm>
#include <cstring>

namespace platform {

void PipeLineBuffer::Append(const char* data, size_t size) {
  const char* end = data + size;
  while (data < end) {
    const char* newline = static_cast<const char*>(std::memchr(data, '\n', static_cast<size_t>(end - data)));
    const char* stop = newline ? newline : end;
    if (!m_dropping) {
      const size_t room = m_limit - m_partial.size();
      const size_t length = static_cast<size_t>(stop - data);
      m_partial.append(data, std::min(room, length));
      if (length > room) {
        // Handed over at once: the line's end may never come.
        m_ready.push_back({std::move(m_partial), true});
        m_partial.clear();
        m_dropping = true;
      }
    }
    if (!newline) return;
    if (!m_dropping) m_ready.push_back({std::move(m_partial), false});
    m_partial.clear();
    m_dropping = false;
    data = newline + 1;
  }
}

bool PipeLineBuffer::Next(std::string& line, bool& cut) {
  if (m_ready.empty()) return false;
  line = std::move(m_ready.front().text);
  cut = m_ready.front().cut;
  m_ready.pop_front();
  return true;
}

bool PipeLineBuffer::Rest(std::string& line, bool& cut) {
  if (Next(line, cut)) return true;
  if (m_partial.empty()) return false;
  line.swap(m_partial);
  m_partial.clear();
  cut = false;
  return true;
}

}  // namespace platform
