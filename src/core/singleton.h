#ifndef SINGLETON_H
#define SINGLETON_H

// Base of the client's service objects: the one object of the derived class is
// reachable from everywhere through msSingleton. The derived constructor sets
// the pointer first thing; the destructor clears it, but only when it still
// points at the object going away (a second object may have replaced it).
template <typename T>
class Singleton
{
public:
    static T *msSingleton;

protected:
    Singleton() = default;
    ~Singleton()
    {
        if (msSingleton == static_cast<T *>(this))
            msSingleton = nullptr;
    }
    Singleton(const Singleton &) = delete;
    Singleton &operator=(const Singleton &) = delete;
};

template <typename T>
T *Singleton<T>::msSingleton = nullptr;

#endif // SINGLETON_H
