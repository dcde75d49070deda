// The C++ program whose function names the readers' tests read: a method defined in its class,
// one defined outside it, in a namespace, and a function outside every scope.
#include <cstdio>

namespace shapes {

class Counter {
public:
    explicit Counter(int start) : value_(start) {}
    __attribute__((noinline)) int Add(int step) { value_ += step; return value_; }
    int Twice();

private:
    int value_;
};

__attribute__((noinline)) int Counter::Twice() { return value_ * 2; }

}  // namespace shapes

__attribute__((noinline)) int total(shapes::Counter& counter) { return counter.Twice(); }

int main(int argc, char**) {
    shapes::Counter counter(argc);
    counter.Add(3);
    std::printf("%d\n", total(counter));
    return 0;
}
