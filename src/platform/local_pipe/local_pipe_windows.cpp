// The session pipe as a real named pipe: byte mode, any number of instances,
// local clients only, and an access list that grants full access to the
// launcher's account and to SYSTEM and nothing to anyone else.
#include <windows.h>
// windows.h first: sddl.h needs its types.
#include <sddl.h>

#include <algorithm>
#include <vector>

#include "platform/local_pipe/local_pipe.hpp"
#include "support/os/wide_windows.hpp"

namespace platform {

namespace {

using support::os::errorText;
using support::os::OwnedHandle;
using support::os::widen;

// The access list "SYSTEM and this process's user, full access; nobody else",
// as a security descriptor in SDDL; "" when the user cannot be determined.
std::wstring accessListSddl() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
    OwnedHandle owned(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<char> buffer(size);
    wchar_t* sid = nullptr;
    if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size) ||
        !ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
        return L"";
    }
    std::wstring sddl = L"D:P(A;;GA;;;SY)(A;;GA;;;" + std::wstring(sid) + L")";
    LocalFree(sid);
    return sddl;
}

// Waits for an overlapped operation on `handle`; the bytes moved, or the error code.
bool finishOverlapped(HANDLE handle, OVERLAPPED& overlapped, BOOL started, DWORD& moved) {
    if (!started && GetLastError() != ERROR_IO_PENDING) return false;
    return GetOverlappedResult(handle, &overlapped, &moved, TRUE) != 0;
}

// An event for one overlapped operation, reset and closed with the scope.
struct Operation {
    OwnedHandle event{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OVERLAPPED overlapped{};
    Operation() { overlapped.hEvent = event.handle; }
};

}  // namespace

Result<std::string> localPipePath(std::string_view pipeName) {
    return std::string(pipeName);
}

struct PipeConnection::State {
    explicit State(HANDLE pipe) : pipe(pipe) {}
    OwnedHandle pipe;
};

PipeConnection::PipeConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}
PipeConnection::~PipeConnection() = default;
PipeConnection::PipeConnection(PipeConnection&& other) noexcept = default;
PipeConnection& PipeConnection::operator=(PipeConnection&& other) noexcept = default;

Result<size_t> PipeConnection::read(char* buffer, size_t size) {
    if (!state_) return fail("read: connection closed");
    Operation operation;
    DWORD got = 0;
    DWORD ask = static_cast<DWORD>(std::min<size_t>(size, 1u << 20));
    BOOL started = ReadFile(state_->pipe.handle, buffer, ask, nullptr, &operation.overlapped);
    if (finishOverlapped(state_->pipe.handle, operation.overlapped, started, got)) return got;
    DWORD error = GetLastError();
    if (error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED) return size_t{0};
    return fail(errorText("read", error));
}

Result<void> PipeConnection::write(std::string_view bytes) {
    if (!state_) return fail("write: connection closed");
    while (!bytes.empty()) {
        Operation operation;
        DWORD sent = 0;
        DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 20));
        BOOL started =
            WriteFile(state_->pipe.handle, bytes.data(), piece, nullptr, &operation.overlapped);
        if (!finishOverlapped(state_->pipe.handle, operation.overlapped, started, sent)) {
            return fail(errorText("write", GetLastError()));
        }
        bytes.remove_prefix(sent);
    }
    return {};
}

struct PipeListener::State {
    std::string name;
    std::wstring sddl;
    OwnedHandle instance;  // the instance waiting for the next client
    OwnedHandle wakeup{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

namespace {

// Buffer sizes the system treats as advice. Not zero: with no buffer, a write
// waits until the other end reads (Wine), and the server writes a reply
// before it reads the next request.
constexpr DWORD kBufferSize = 64 * 1024;

// A new instance of the pipe; the first one claims the name.
Result<HANDLE> newInstance(const std::string& name, const std::wstring& sddl, bool first) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (sddl.empty() || !ConvertStringSecurityDescriptorToSecurityDescriptorW(
                            sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr)) {
        return fail(errorText("pipe access list", GetLastError()));
    }
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    DWORD mode =
        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | (first ? FILE_FLAG_FIRST_PIPE_INSTANCE : 0);
    HANDLE pipe = CreateNamedPipeW(
        widen(name).c_str(), mode,
        PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        PIPE_UNLIMITED_INSTANCES, kBufferSize, kBufferSize, 0, &security);
    DWORD error = GetLastError();
    LocalFree(descriptor);
    if (pipe == INVALID_HANDLE_VALUE) return fail(errorText("create pipe " + name, error));
    return pipe;
}

}  // namespace

PipeListener::PipeListener(std::unique_ptr<State> state) : state_(std::move(state)) {}
PipeListener::~PipeListener() = default;
PipeListener::PipeListener(PipeListener&& other) noexcept = default;

const std::string& PipeListener::path() const {
    return state_->name;
}

Result<PipeListener> PipeListener::listen(std::string_view pipeName) {
    auto state = std::make_unique<State>();
    state->name = std::string(pipeName);
    state->sddl = accessListSddl();
    if (!state->wakeup.valid()) return fail(errorText("event", GetLastError()));
    auto instance = newInstance(state->name, state->sddl, true);
    if (!instance) {
        auto holder = pipeServerProcess(pipeName);
        if (!holder) return fail(instance.error());
        return fail(instance.error() + " (process " + std::to_string(*holder) + " holds the name)");
    }
    state->instance.reset(*instance);
    return PipeListener(std::move(state));
}

Result<PipeConnection> PipeListener::accept() {
    if (WaitForSingleObject(state_->wakeup.handle, 0) == WAIT_OBJECT_0) {
        return fail("accept: listener closed");
    }
    if (!state_->instance.valid()) {
        auto instance = newInstance(state_->name, state_->sddl, false);
        if (!instance) return fail(instance.error());
        state_->instance.reset(*instance);
    }
    Operation operation;
    BOOL connected = ConnectNamedPipe(state_->instance.handle, &operation.overlapped);
    DWORD error = connected ? ERROR_SUCCESS : GetLastError();
    if (error == ERROR_IO_PENDING) {
        HANDLE waits[2] = {operation.event.handle, state_->wakeup.handle};
        if (WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            CancelIoEx(state_->instance.handle, &operation.overlapped);
            DWORD ignored = 0;
            GetOverlappedResult(state_->instance.handle, &operation.overlapped, &ignored, TRUE);
            return fail("accept: listener closed");
        }
        DWORD ignored = 0;
        error = GetOverlappedResult(state_->instance.handle, &operation.overlapped, &ignored, FALSE)
                    ? ERROR_SUCCESS
                    : GetLastError();
    }
    // A client that connected between the instance's creation and this call.
    if (error != ERROR_SUCCESS && error != ERROR_PIPE_CONNECTED) {
        state_->instance.reset();
        return fail(errorText("accept", error));
    }
    auto served = std::make_unique<PipeConnection::State>(state_->instance.release());
    // The next client finds a free instance at once (else the next accept makes one).
    if (auto next = newInstance(state_->name, state_->sddl, false)) state_->instance.reset(*next);
    return PipeConnection(std::move(served));
}

void PipeListener::wake() {
    SetEvent(state_->wakeup.handle);
}

std::optional<int> pipeServerProcess(std::string_view pipeName) {
    // Anonymous: the server can neither act as this process nor tell who it is.
    OwnedHandle pipe(CreateFileW(widen(pipeName).c_str(), FILE_READ_ATTRIBUTES, 0, nullptr,
                                 OPEN_EXISTING, SECURITY_SQOS_PRESENT | SECURITY_ANONYMOUS,
                                 nullptr));
    ULONG process = 0;
    if (!pipe.valid() || !GetNamedPipeServerProcessId(pipe.handle, &process)) return std::nullopt;
    return static_cast<int>(process);
}

Result<PipeConnection> connectLocalPipe(std::string_view pipeName) {
    std::wstring name = widen(pipeName);
    for (int attempt = 0; attempt < 100; ++attempt) {
        HANDLE pipe = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) {
            return PipeConnection(std::make_unique<PipeConnection::State>(pipe));
        }
        DWORD error = GetLastError();
        // Every instance is taken for a moment: the listener makes the next one.
        if (error != ERROR_PIPE_BUSY) return fail(errorText("connect", error));
        Sleep(50);
    }
    return fail("connect: pipe stays busy");
}

}  // namespace platform
