// A stream buffer that many threads may write to at once: it keeps what each
// thread wrote apart, so a test can check every thread's text on its own
// after the threads have joined.
#ifndef UXQ_TESTS_SUPPORT_PER_THREAD_OUTPUT_H
#define UXQ_TESTS_SUPPORT_PER_THREAD_OUTPUT_H

#include <map>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>
#include <thread>

namespace uxqtest {

class PerThreadOutput : public std::streambuf {
public:
    // Everything the calling thread wrote so far.
    std::string WrittenBy(std::thread::id thread) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = text_.find(thread);
        return found != text_.end() ? found->second : std::string();
    }

protected:
    // No put area: every character reaches one of these two, under the lock.
    std::streamsize xsputn(const char *s, std::streamsize n) override {
        std::lock_guard<std::mutex> lock(mutex_);
        text_[std::this_thread::get_id()].append(s, static_cast<size_t>(n));
        return n;
    }
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        std::lock_guard<std::mutex> lock(mutex_);
        text_[std::this_thread::get_id()].push_back(traits_type::to_char_type(c));
        return c;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::thread::id, std::string> text_;
};

// Routes a stream into a PerThreadOutput for the lifetime of the object and
// puts its buffer back afterwards. Made and destroyed while only one thread
// runs.
class RouteToPerThreadOutput {
public:
    explicit RouteToPerThreadOutput(std::ostream &stream)
        : stream_(stream), saved_(stream.rdbuf(&output_)) {}
    ~RouteToPerThreadOutput() { stream_.rdbuf(saved_); }
    RouteToPerThreadOutput(const RouteToPerThreadOutput &) = delete;
    RouteToPerThreadOutput &operator=(const RouteToPerThreadOutput &) = delete;

    const PerThreadOutput &output() const { return output_; }

private:
    PerThreadOutput output_;
    std::ostream &stream_;
    std::streambuf *saved_;
};

}  // namespace uxqtest

#endif
