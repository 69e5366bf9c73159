#!/usr/bin/env python3
"""Starts and stops the real proxies of the proxy tests, each on a free 127.0.0.1 port
with a configuration of its own in one new temporary folder; never a system service.
squid and dante listen on the same port of [::1] too, and reach targets on ::1.

  proxy_fixture.py start STATE    start them all; STATE records ports, pids and accounts
  proxy_fixture.py stop STATE     stop them (by the pids recorded) and remove the folder

  squid      port "squid_plain": CONNECT without authentication; port "squid_auth":
             NTLM (ntlm_fake_auth) or Basic (basic_ncsa_auth, user "webuser")
  tinyproxy  CONNECT without authentication
  dante      SOCKS 4 and 5; SOCKS 5 with user name and password of a system account
             made here (needs root; without it the state says so and those cases skip)
  microsocks SOCKS 5 with user name and password only
  ssh -D     SOCKS 4a and 5 with names resolved by the proxy, through an sshd of its own
"""
import os
import pwd
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import fixture  # noqa: E402

BASIC_USER, BASIC_PASSWORD = "webuser", "webpass"
SOCKS_USER, SOCKS_PASSWORD = "sockuser", "sockpass"
DANTE_ACCOUNT = "ncproxytest"


def spawn(state, name, argv, log):
    out = open(log, "ab")
    process = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                               start_new_session=True)
    state["pids"][name] = process.pid
    return process


def start_squid(state, folder):
    run = os.path.join(folder, "squid")
    os.makedirs(run)
    subprocess.run(["htpasswd", "-bc", os.path.join(run, "htpasswd"), BASIC_USER, BASIC_PASSWORD],
                   check=True, capture_output=True)
    plain, auth = fixture.free_port(), fixture.free_port()
    # NTLM first: with both schemes offered, the last challenge line names Basic.
    config = f"""\
http_port 127.0.0.1:{plain} name=plain
http_port [::1]:{plain} name=plain
http_port 127.0.0.1:{auth} name=auth
pid_filename {run}/squid.pid
cache_log {run}/cache.log
access_log {run}/access.log
cache_store_log none
cache deny all
cache_mem 8 MB
coredump_dir {run}
visible_hostname netcourier-test
shutdown_lifetime 0 seconds
auth_param ntlm program /usr/lib/squid/ntlm_fake_auth
auth_param ntlm children 2
auth_param basic program /usr/lib/squid/basic_ncsa_auth {run}/htpasswd
auth_param basic children 2
auth_param basic realm netcourier
acl plain myportname plain
acl loopback dst 127.0.0.0/8 ::1
acl users proxy_auth REQUIRED
http_access deny !loopback
http_access allow plain
http_access allow users
http_access deny all
"""
    path = os.path.join(run, "squid.conf")
    with open(path, "w") as f:
        f.write(config)
    if os.geteuid() == 0:
        # squid leaves root for the proxy account, which must own its folder.
        account = pwd.getpwnam("proxy")
        for root, dirs, files in os.walk(run):
            for entry in [root] + [os.path.join(root, n) for n in dirs + files]:
                os.chown(entry, account.pw_uid, account.pw_gid)
    spawn(state, "squid", ["squid", "-N", "-n", f"nctest{plain}", "-f", path], os.path.join(folder, "squid.out"))
    state.update(squid_plain=plain, squid_auth=auth, basic_user=BASIC_USER, basic_password=BASIC_PASSWORD)
    return [plain, auth]


def start_tinyproxy(state, folder):
    port = fixture.free_port()
    path = os.path.join(folder, "tinyproxy.conf")
    with open(path, "w") as f:
        f.write(f"Port {port}\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\nAllow 127.0.0.1\n"
                f"LogFile \"{folder}/tinyproxy.log\"\nPidFile \"{folder}/tinyproxy.pid\"\n"
                + ("User nobody\nGroup nogroup\n" if os.geteuid() == 0 else ""))
    spawn(state, "tinyproxy", ["tinyproxy", "-d", "-c", path], os.path.join(folder, "tinyproxy.out"))
    state["tinyproxy"] = port
    return [port]


def make_account(state):
    if os.geteuid() != 0:
        return False
    subprocess.run(["userdel", DANTE_ACCOUNT], capture_output=True)
    subprocess.run(["useradd", "-M", "-s", "/usr/sbin/nologin", DANTE_ACCOUNT], check=True)
    subprocess.run(["chpasswd"], input=f"{DANTE_ACCOUNT}:{SOCKS_PASSWORD}\n", text=True, check=True)
    state["account"] = DANTE_ACCOUNT
    return True


def start_dante(state, folder):
    port = fixture.free_port()
    with_account = make_account(state)
    methods = "username none" if with_account else "none"
    path = os.path.join(folder, "danted.conf")
    with open(path, "w") as f:
        f.write(f"""\
logoutput: {folder}/danted.log
internal: 127.0.0.1 port = {port}
internal: ::1 port = {port}
external: 127.0.0.1
external: ::1
clientmethod: none
socksmethod: {methods}
user.privileged: root
user.unprivileged: nobody
client pass {{ from: 127.0.0.0/8 to: 0.0.0.0/0 }}
client pass {{ from: ::1/128 to: 0/0 }}
socks pass {{ from: 127.0.0.0/8 to: 127.0.0.0/8 }}
socks pass {{ from: 127.0.0.0/8 to: ::1/128 }}
socks pass {{ from: ::1/128 to: 127.0.0.0/8 }}
socks pass {{ from: ::1/128 to: ::1/128 }}
""")
    spawn(state, "dante", ["danted", "-f", path, "-p", os.path.join(folder, "danted.pid")],
          os.path.join(folder, "danted.out"))
    state["dante"] = port
    if with_account:
        state.update(dante_user=DANTE_ACCOUNT, dante_password=SOCKS_PASSWORD)
    return [port]


def start_microsocks(state, folder):
    port = fixture.free_port()
    spawn(state, "microsocks", ["microsocks", "-i", "127.0.0.1", "-p", str(port), "-u", SOCKS_USER,
                                "-P", SOCKS_PASSWORD], os.path.join(folder, "microsocks.out"))
    state.update(microsocks=port, socks_user=SOCKS_USER, socks_password=SOCKS_PASSWORD)
    return [port]


def start_ssh_socks(state, folder):
    ssh = os.path.join(folder, "ssh")
    os.makedirs(ssh, mode=0o700)
    key = os.path.join(ssh, "client_key")
    host_key = os.path.join(ssh, "host_key")
    for path in (key, host_key):
        subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path], check=True)
    shutil.copy(key + ".pub", os.path.join(ssh, "authorized_keys"))
    sshd_port, socks_port = fixture.free_port(), fixture.free_port()
    config = os.path.join(ssh, "sshd_config")
    with open(config, "w") as f:
        f.write(f"Port {sshd_port}\nListenAddress 127.0.0.1\nHostKey {host_key}\n"
                f"AuthorizedKeysFile {ssh}/authorized_keys\nPidFile {ssh}/sshd.pid\nStrictModes no\n"
                "UsePAM no\nPasswordAuthentication no\nPermitRootLogin prohibit-password\n"
                "AllowTcpForwarding yes\n")
    os.makedirs("/run/sshd", exist_ok=True)
    spawn(state, "sshd", ["/usr/sbin/sshd", "-D", "-e", "-f", config], os.path.join(folder, "sshd.out"))
    if not fixture.wait_for_port(sshd_port):
        sys.exit("sshd did not start; see " + os.path.join(folder, "sshd.out"))
    spawn(state, "ssh", ["ssh", "-N", "-D", f"127.0.0.1:{socks_port}", "-p", str(sshd_port), "-i", key,
                         "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
                         "-o", "BatchMode=yes", "-o", "ExitOnForwardFailure=yes",
                         f"{pwd.getpwuid(os.geteuid()).pw_name}@127.0.0.1"], os.path.join(folder, "ssh.out"))
    state["ssh_socks"] = socks_port
    return [socks_port]


def start(state_path):
    folder = tempfile.mkdtemp(prefix="netcourier-proxies-")
    os.chmod(folder, 0o755)
    state = {"folder": folder, "pids": {}}
    ports = []
    try:
        for starter in (start_squid, start_tinyproxy, start_dante, start_microsocks, start_ssh_socks):
            ports += starter(state, folder)
    finally:
        fixture.write_state(state_path, state)
    for port in ports:
        if not fixture.wait_for_port(port):
            sys.exit(f"a proxy did not start listening on {port}; see the logs in {folder}")


def stop(state_path):
    state = fixture.read_state(state_path)
    if not state:
        return
    for pid in state["pids"].values():
        try:
            os.killpg(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    fixture.wait_until_gone(state["pids"].values())
    if "account" in state:
        subprocess.run(["userdel", state["account"]], capture_output=True)
    fixture.forget(state_path, state["folder"])


if __name__ == "__main__":
    fixture.main(__doc__, start, stop)
