// Command line of the sample Providence server:
//   tsx tools/sample-providence/main.ts [--port 8091] [--host 127.0.0.1]
//     [--scale 50x100] [--latency 20] [--user demo] [--password recolement] [--log]
//     [--api 1.7|2.0] [--shared-token-race] [--captured-presence]
// Prints the base address and the account, then serves until killed.
import { apiGenerations, startSampleServer, type ApiGeneration, type SampleServerOptions } from './server';

function usage(message: string): never {
  process.stderr.write(`${message}\nusage: main.ts [--port N] [--host ADDR] [--scale CxR] [--latency MS] [--user NAME] [--password TEXT] [--prefix /PATH] [--log] [--api 1.7|2.0] [--shared-token-race] [--captured-presence]\n`);
  process.exit(2);
}

function parseArgs(argv: string[]): SampleServerOptions {
  const options: SampleServerOptions = {};
  const int = (flag: string, text: string | undefined) => {
    if (text === undefined || !/^\d+$/.test(text)) usage(`${flag}: whole number expected`);
    return Number(text);
  };
  for (let i = 0; i < argv.length; i++) {
    const flag = argv[i]!;
    const value = argv[i + 1];
    i++;
    switch (flag) {
      case '--port': options.port = int(flag, value); break;
      case '--host': if (!value) usage('--host: address expected'); options.host = value; break;
      case '--latency': options.latencyMs = int(flag, value); break;
      case '--user': if (value === undefined) usage('--user: name expected'); options.username = value; break;
      case '--password': if (value === undefined) usage('--password: text expected'); options.password = value; break;
      case '--log':
        i--;
        options.onRequest = (r) => process.stdout.write(`${new Date().toISOString()} ${r.method} ${r.address}\n`);
        break;
      case '--shared-token-race':
        i--;
        options.sharedTokenRace = true;
        break;
      case '--captured-presence':
        i--;
        options.capturedPresenceWording = true;
        break;
      case '--api':
        if (!apiGenerations.includes(value as ApiGeneration)) usage(`--api: ${apiGenerations.join(' or ')} expected`);
        options.api = value as ApiGeneration;
        break;
      case '--prefix': if (value === undefined || !/^(\/[^/?#]+)*$/.test(value)) usage('--prefix: a path such as /gestion2 expected'); options.prefix = value; break;
      case '--scale': {
        const m = value?.match(/^(\d+)x(\d+)$/);
        if (!m) usage('--scale: CAMPAIGNSxRECORDS expected, e.g. 50x100');
        options.scale = { campaigns: Number(m[1]), records: Number(m[2]) };
        break;
      }
      default: usage(`unknown option ${flag}`);
    }
  }
  return options;
}

const options = parseArgs(process.argv.slice(2));
const server = await startSampleServer(options);
const records = [...server.data.occurrences.values()].filter((o) => o.type === 'recolement').length;
process.stdout.write(
  `Serveur Providence d'exemple : ${server.baseUrl}\n` +
    `Compte : ${server.username} / ${server.password}\n` +
    `Services web CollectiveAccess ${server.faults.apiGeneration}\n` +
    `${server.data.occurrences.size - records} campagnes, ${records} fiches de récolement, ${server.data.objects.size} objets\n`,
);
const stop = () => {
  void server.close().then(() => process.exit(0));
};
process.on('SIGINT', stop);
process.on('SIGTERM', stop);
