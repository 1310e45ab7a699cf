#!/usr/bin/env python3
"""A real FTP client for the tests: Python's ftplib against the server on loopback.

usage: ftpclient.py PORT USER PASSWORD ACTION [ARGS...]
  login                 sign in only
  stor NAME FILE        upload FILE as NAME
  retr NAME FILE [REST] download NAME into FILE, from byte REST
  size NAME             print the size
  cmd LINE              send one raw command after signing in
  anon LINE             send one raw command without signing in
Prints "OK <last reply>" or "ERR <reply>" and exits 0 either way; a broken connection exits 1.
"""
import ftplib
import sys


def main():
    port, user, password, action, *args = sys.argv[1:]
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", int(port), timeout=20)
    try:
        if action == "anon":
            print("OK", ftp.sendcmd(args[0]))
            return 0
        ftp.login(user, password)
        if action == "login":
            print("OK", ftp.lastresp, ftp.getwelcome())
        elif action == "stor":
            with open(args[1], "rb") as data:
                print("OK", ftp.storbinary("STOR " + args[0], data))
        elif action == "retr":
            rest = int(args[2]) if len(args) > 2 else None
            with open(args[1], "wb") as out:
                print("OK", ftp.retrbinary("RETR " + args[0], out.write, rest=rest))
        elif action == "size":
            ftp.voidcmd("TYPE I")
            print("OK", ftp.size(args[0]))
        elif action == "cmd":
            print("OK", ftp.sendcmd(args[0]))
        ftp.quit()
    except ftplib.all_errors as error:
        print("ERR", error)
    return 0


if __name__ == "__main__":
    sys.exit(main())
