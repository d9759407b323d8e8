/* The least a terminal browser does for its first screen, to measure the
 * browser against: set the terminal up with the same stty and tput commands
 * (in a child, while the request goes out), fetch a gopher item or a gemini
 * reply, read until one screen of lines is in, write them, wait for a key.
 * No wrapping, no escaping, no certificate check: bench/first-screen builds
 * and runs it, nothing else should.
 *
 *     floor gopher://HOST:PORT/TYPE/SELECTOR | gemini://HOST:PORT/PATH
 */
#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

static char in[1 << 22], out[1 << 20];

extern char **environ;

static void run(char *const argv[], int to) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (to >= 0) posix_spawn_file_actions_adddup2(&fa, to, 1);
  pid_t pid;
  if (posix_spawnp(&pid, argv[0], &fa, NULL, argv, environ) == 0) waitpid(pid, NULL, 0);
  posix_spawn_file_actions_destroy(&fa);
}

int main(int argc, char **argv) {
  char host[256], path[1024] = "";
  int port, gemini = argc == 2 && strncmp(argv[1], "gemini://", 9) == 0;
  const char *at_host = argc == 2 ? strstr(argv[1], "//") : NULL;
  if (!at_host || sscanf(at_host + 2, "%255[^:]:%d%1023s", host, &port, path) < 2) return 2;

  int size[2];
  if (pipe(size) != 0) return 1;
  if (fork() == 0) {
    run((char *[]){"stty", "cbreak", "-echo", NULL}, -1);
    run((char *[]){"tput", "rmam", NULL}, -1);
    run((char *[]){"tput", "smcup", NULL}, -1);
    run((char *[]){"stty", "size", NULL}, size[1]);
    _exit(0);
  }
  close(size[1]);

  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in at = {.sin_family = AF_INET, .sin_port = htons(port)};
  inet_pton(AF_INET, host, &at.sin_addr);
  if (connect(fd, (struct sockaddr *)&at, sizeof at) != 0) return 1;
  SSL *tls = NULL;
  if (gemini) {
    tls = SSL_new(SSL_CTX_new(TLS_client_method()));
    SSL_set_fd(tls, fd);
    if (SSL_connect(tls) != 1) return 1;
    int n = snprintf(out, sizeof out, "%s\r\n", argv[1]);
    SSL_write(tls, out, n);
  } else {
    int n = snprintf(out, sizeof out, "%s\r\n", strlen(path) > 2 ? path + 2 : "");
    if (write(fd, out, n) != n) return 1;
  }

  int rows = 24, cols = 80;
  char sz[32] = "";
  if (read(size[0], sz, sizeof sz - 1) > 0) sscanf(sz, "%d %d", &rows, &cols);
  while (wait(NULL) > 0) {
  }

  /* One screen is its rows less the two status lines; gemini's header line
   * comes before them. */
  int want = rows - 2 + gemini, lines = 0;
  size_t len = 0;
  while (lines < want && len < sizeof in) {
    int n = tls ? SSL_read(tls, in + len, sizeof in - len) : (int)read(fd, in + len, sizeof in - len);
    if (n <= 0) break;
    for (int i = 0; i < n; i++) lines += in[len + i] == '\n';
    len += n;
  }

  int menu = !gemini && path[1] == '1';
  size_t o = (size_t)sprintf(out, "\033[H\033[2J");
  char *line = in, *end = in + len;
  if (gemini) line = memchr(in, '\n', len) ? (char *)memchr(in, '\n', len) + 1 : end;
  for (int shown = 0; shown < rows - 2 && line < end; shown++) {
    char *eol = memchr(line, '\n', end - line);
    if (!eol) eol = end;
    char *from = menu && line < eol ? line + 1 : line, *to = from;
    for (int col = 0; to < eol && *to != '\r' && !(menu && *to == '\t'); to++)
      if ((*to & 0xC0) != 0x80 && ++col > cols) break;
    memcpy(out + o, from, to - from);
    o += to - from;
    out[o++] = '\r';
    out[o++] = '\n';
    line = eol + 1;
  }
  if (write(1, out, o) != (ssize_t)o) return 1;
  char key;
  return read(0, &key, 1) < 0;
}
