// CameraDemo ADDRESS LOGIN PASSWORD_FILE [COMMAND]...
// Connects, prints the start-up text, runs each COMMAND printing "=== COMMAND -> RESULT" and
// the response, then disconnects. Exit code 0 when every call returned >= 0, else 1.
using System;
using System.IO;
using System.Runtime.InteropServices;
using System.Text;

static class CameraControl
{
    public const int MessageSize = 6400;   // CAMERA_MESSAGE_SIZE
    public const int TelnetPort = 23;

    // "camera_control": camera_control.dll on Windows, libcamera_control.so on Linux (Mono).
    [DllImport("camera_control", EntryPoint = "_camera_connect",
               CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi)]
    public static extern int Connect(string targetIp, int telnetPort, ref int wsaStatus,
                                     [Out] byte[] message, string login, string password,
                                     int timeout);

    [DllImport("camera_control", EntryPoint = "_camera_cmd",
               CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi)]
    public static extern int Command(string command, [Out] byte[] message, int timeout);

    [DllImport("camera_control", EntryPoint = "_camera_disconnect",
               CallingConvention = CallingConvention.Cdecl, CharSet = CharSet.Ansi)]
    public static extern int Disconnect(ref int wsaStatus, [Out] byte[] message, int timeout);

    // The NUL-terminated text in a message buffer, byte for byte (Latin-1).
    public static string Text(byte[] message)
    {
        int length = Array.IndexOf(message, (byte)0);
        return Encoding.GetEncoding("iso-8859-1").GetString(message, 0,
                                                            length < 0 ? message.Length : length);
    }
}

static class CameraDemo
{
    const int TimeoutMs = 5000;

    static int Main(string[] args)
    {
        if (args.Length < 3)
        {
            Console.Error.WriteLine("usage: CameraDemo ADDRESS LOGIN PASSWORD_FILE [COMMAND]...");
            return 2;
        }
        // The password comes from a file (first line), never from the command line.
        string password = File.ReadAllLines(args[2])[0];
        byte[] message = new byte[CameraControl.MessageSize];
        int wsaStatus = 0;

        int result = CameraControl.Connect(args[0], CameraControl.TelnetPort, ref wsaStatus,
                                           message, args[1], password, TimeoutMs);
        if (result != 0)
        {
            Console.Error.Write(CameraControl.Text(message));
            return 1;
        }
        Console.Write(CameraControl.Text(message));

        bool allOk = true;
        for (int i = 3; i < args.Length; i++)
        {
            result = CameraControl.Command(args[i], message, TimeoutMs);
            Console.WriteLine();
            Console.WriteLine("=== " + args[i] + " -> " + result);
            if (result < 0)
            {
                Console.Error.Write(CameraControl.Text(message));
                allOk = false;
            }
            else
            {
                Console.Write(CameraControl.Text(message));
            }
        }

        result = CameraControl.Disconnect(ref wsaStatus, message, TimeoutMs);
        Console.WriteLine();
        Console.WriteLine("=== disconnect -> " + result);
        if (result != 0)
        {
            Console.Error.Write(CameraControl.Text(message));
            allOk = false;
        }
        else
        {
            Console.Write(CameraControl.Text(message));   // app_main's parting text
        }
        return allOk ? 0 : 1;
    }
}
