// SessionsDemo LOGIN PASSWORD_FILE ADDRESS...
// One camera session per ADDRESS, all at once through camera_sessions, each driven by a thread
// of its own: it connects, waits until every session has connected, runs "status" and
// disconnects. Then each camera's report "=== ADDRESS CALL -> RESULT" and the texts, in the
// order of the addresses. Exit code 0 when every call returned 0, else 1.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using System.Threading.Tasks;

// One camera_session* of camera_sessions. The marshaller makes it from what
// camera_session_create returns and holds it for the length of each call it is passed to, so
// that camera_session_destroy (ReleaseHandle: on Dispose, else when the handle is finalised)
// runs once, after the last call on the session has returned.
sealed class CameraSessionHandle : SafeHandle
{
    CameraSessionHandle() : base(IntPtr.Zero, true) { }

    public override bool IsInvalid { get { return handle == IntPtr.Zero; } }

    protected override bool ReleaseHandle()
    {
        CameraSessions.Destroy(handle);
        return true;
    }
}

static class CameraSessions
{
    public const int MessageSize = 6400;   // CAMERA_MESSAGE_SIZE
    public const int TelnetPort = 23;

    // "camera_sessions": camera_sessions.dll on Windows, libcamera_sessions.so on Linux (Mono).
    [DllImport("camera_sessions", EntryPoint = "camera_session_create",
               CallingConvention = CallingConvention.Cdecl)]
    public static extern CameraSessionHandle Create();

    [DllImport("camera_sessions", EntryPoint = "camera_session_connect",
               CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi)]
    public static extern int Connect(CameraSessionHandle session, string targetIp,
                                     int telnetPort, ref int wsaStatus, [Out] byte[] message,
                                     string login, string password, int timeout);

    [DllImport("camera_sessions", EntryPoint = "camera_session_cmd",
               CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi)]
    public static extern int Command(CameraSessionHandle session, string command,
                                     [Out] byte[] message, int timeout);

    [DllImport("camera_sessions", EntryPoint = "camera_session_disconnect",
               CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi)]
    public static extern int Disconnect(CameraSessionHandle session, ref int wsaStatus,
                                        [Out] byte[] message, int timeout);

    [DllImport("camera_sessions", EntryPoint = "camera_session_destroy",
               CallingConvention = CallingConvention.Cdecl)]
    public static extern void Destroy(IntPtr session);

    // The NUL-terminated text in a message buffer, byte for byte (Latin-1).
    public static string Text(byte[] message)
    {
        int length = Array.IndexOf(message, (byte)0);
        return Encoding.GetEncoding("iso-8859-1").GetString(message, 0,
                                                            length < 0 ? message.Length : length);
    }
}

static class SessionsDemo
{
    const int TimeoutMs = 5000;

    // One camera's session from start to end; its report, and whether every call returned 0.
    static Tuple<string, bool> RunCamera(string address, string login, string password,
                                         Barrier allConnected)
    {
        var report = new StringBuilder();
        byte[] message = new byte[CameraSessions.MessageSize];   // this session's own buffer
        int wsaStatus = 0;
        bool allOk = true;
        using (CameraSessionHandle session = CameraSessions.Create())
        {
            int result = session.IsInvalid ? -1
                : CameraSessions.Connect(session, address, CameraSessions.TelnetPort,
                                         ref wsaStatus, message, login, password, TimeoutMs);
            report.AppendLine("=== " + address + " connect -> " + result);
            report.AppendLine(session.IsInvalid ? "camera_session_create returned NULL"
                                                : CameraSessions.Text(message));
            allConnected.SignalAndWait();   // every session is open before any goes on
            if (result != 0) return Tuple.Create(report.ToString(), false);

            result = CameraSessions.Command(session, "status", message, TimeoutMs);
            report.AppendLine("=== " + address + " status -> " + result);
            report.AppendLine(CameraSessions.Text(message));
            allOk &= result == 0;

            result = CameraSessions.Disconnect(session, ref wsaStatus, message, TimeoutMs);
            report.AppendLine("=== " + address + " disconnect -> " + result);
            report.AppendLine(CameraSessions.Text(message));
            allOk &= result == 0;
        }   // Dispose: camera_session_destroy
        return Tuple.Create(report.ToString(), allOk);
    }

    static int Main(string[] args)
    {
        if (args.Length < 3)
        {
            Console.Error.WriteLine("usage: SessionsDemo LOGIN PASSWORD_FILE ADDRESS...");
            return 2;
        }
        // The password comes from a file (first line), never from the command line.
        string password = File.ReadAllLines(args[1])[0];
        int cameras = args.Length - 2;
        var allConnected = new Barrier(cameras);
        var runs = new Task<Tuple<string, bool>>[cameras];
        for (int i = 0; i < cameras; i++)
        {
            string address = args[2 + i];
            // LongRunning: a thread of its own, as each session spends its time waiting.
            runs[i] = Task.Factory.StartNew(() => RunCamera(address, args[0], password,
                                                            allConnected),
                                            TaskCreationOptions.LongRunning);
        }
        bool allOk = true;
        foreach (Task<Tuple<string, bool>> run in runs)
        {
            Console.Write(run.Result.Item1);
            allOk &= run.Result.Item2;
        }
        return allOk ? 0 : 1;
    }
}
