#pragma once
// Small COM helpers: an owning interface pointer, strings the callee
// allocated, and handler objects built from a function.
#include <windows.h>
// windows.h first.
#include <objbase.h>

#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <utility>

#include "support/log.hpp"
#include "support/os/wide_windows.hpp"

namespace support::com {

// The id of interface `T`: its `iid` member when it declares one (the
// interfaces declared in this code base), else the one the system headers give.
template <typename T>
const IID& idOf() {
    if constexpr (requires { T::iid; }) {
        return T::iid;
    } else {
        return __uuidof(T);
    }
}

// Owns one reference to an interface.
template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(const Ref& other) : ptr_(other.ptr_) {
        if (ptr_ != nullptr) ptr_->AddRef();
    }
    Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    Ref& operator=(Ref other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~Ref() { reset(); }

    // Takes over a reference the caller already holds.
    static Ref adopt(T* owned) {
        Ref ref;
        ref.ptr_ = owned;
        return ref;
    }
    // Adds a reference of its own.
    static Ref share(T* borrowed) {
        if (borrowed != nullptr) borrowed->AddRef();
        return adopt(borrowed);
    }

    T* get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }
    // For an out-parameter: releases what it held first.
    T** put() {
        reset();
        return &ptr_;
    }
    void reset() {
        if (ptr_ != nullptr) std::exchange(ptr_, nullptr)->Release();
    }

    // The object's interface `U`, or an empty reference when it has none.
    template <typename U>
    Ref<U> query() const {
        Ref<U> other;
        if (ptr_ != nullptr) ptr_->QueryInterface(idOf<U>(), reinterpret_cast<void**>(other.put()));
        return other;
    }

private:
    T* ptr_ = nullptr;
};

// UTF-8 text of a string the callee allocated with CoTaskMemAlloc, which it frees.
inline std::string takeString(LPWSTR text) {
    std::string out = text != nullptr ? support::os::narrow(text) : std::string();
    CoTaskMemFree(text);
    return out;
}

// A CoTaskMemAlloc'd copy of `text` for the caller of a getter to free.
inline LPWSTR allocString(const std::wstring& text) {
    size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    auto* copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (copy != nullptr) std::memcpy(copy, text.c_str(), bytes);
    return copy;
}

// Reads a string out-parameter of `getter`; "" when it fails.
template <typename Getter>
std::string readString(Getter&& getter) {
    LPWSTR text = nullptr;
    if (FAILED(getter(&text))) {
        CoTaskMemFree(text);
        return "";
    }
    return takeString(text);
}

// Reference counting and QueryInterface of an object that implements
// `Interface` and answers for `Bases`, interfaces `Interface` derives from.
// It starts with one reference and deletes itself when the last goes.
template <typename Interface, typename... Bases>
class Object : public Interface {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
        if (out == nullptr) return E_POINTER;
        if (!IsEqualIID(id, IID_IUnknown) && !IsEqualIID(id, idOf<Interface>()) &&
            !(IsEqualIID(id, idOf<Bases>()) || ...)) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *out = static_cast<Interface*>(this);
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    // After the interface's own slots in the vtable: it shifts none of them.
    virtual ~Object() = default;

private:
    std::atomic<ULONG> refs_{1};
};

template <typename Interface, typename Method = decltype(&Interface::Invoke)>
class Handler;

// A handler object of `Interface` (one whose only method is Invoke) that runs
// a function. Whatever the function throws is logged and answered E_FAIL:
// nothing escapes into the caller.
template <typename Interface, typename Class, typename... Args>
class Handler<Interface, HRESULT (Class::*)(Args...)> final : public Object<Interface> {
public:
    using Function = std::function<HRESULT(Args...)>;

    // A new handler with one reference, which the returned Ref owns.
    static Ref<Interface> make(Function run) {
        return Ref<Interface>::adopt(new Handler(std::move(run)));
    }

    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        try {
            return run_(args...);
        } catch (const std::exception& e) {
            logf("[COM] a handler failed: %s", e.what());
        } catch (...) {
            logf("[COM] a handler failed");
        }
        return E_FAIL;
    }

private:
    explicit Handler(Function run) : run_(std::move(run)) {}
    Function run_;
};

template <typename Interface, typename Function>
Ref<Interface> makeHandler(Function&& run) {
    return Handler<Interface>::make(std::forward<Function>(run));
}

}  // namespace support::com
